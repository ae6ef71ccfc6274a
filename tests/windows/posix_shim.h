// Included before every test source of the Windows build (cmake/windows.cmake):
// the few POSIX calls that the portable tests make, done by the wide API,
// so that the same tests run on both hosts. Names are UTF-8, as the tests'
// own; the tests that need more of POSIX are left out of the Windows build
// or skipped there, each with its reason.
#pragma once

#ifdef __cplusplus
#include <direct.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/windows_host.h"

// mkdir(path, mode): the mode has no meaning on Windows.
inline int mkdir(const char* path, int) {
  return ::CreateDirectoryW(rivuvu::platform::windows::wide_name(path).c_str(), nullptr) ? 0 : -1;
}

// The user id of the process. Windows has none; under Wine the Linux
// process's own tells whether the run is root, who writes into a read-only
// folder all the same. Elsewhere it is an ordinary user (1000).
inline unsigned geteuid() {
  std::FILE* status = std::fopen("Z:\\proc\\self\\status", "r");
  if (!status) return 1000;
  char line[256];
  unsigned uid = 1000;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "Uid: %*u %u", &uid) == 1) break;
  std::fclose(status);
  return uid;
}

// chmod(path, mode) for folders and files: the write bit becomes the
// read-only attribute (which Wine maps to the Linux rights).
inline int chmod_utf8(const char* path, int mode) {
  const std::wstring wide = rivuvu::platform::windows::wide_name(path);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  if (mode & 0200)
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  else
    attributes |= FILE_ATTRIBUTE_READONLY;
  return ::SetFileAttributesW(wide.c_str(), attributes) ? 0 : -1;
}
#define chmod chmod_utf8
#endif
