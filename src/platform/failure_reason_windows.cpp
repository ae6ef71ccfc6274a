// The host's reasons on Windows: the file's attributes and an open through
// the wide API, worded by the system (or, for a folder, by the C library).
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/host_file.h"
#include "platform/windows_host.h"

namespace rivuvu::platform::host {
namespace {

// The folder that holds a host path's last component.
std::string folder_of(const std::string& host) {
  const size_t separator = host.find_last_of("\\/");
  if (separator == std::string::npos) return ".";
  // A root keeps its separator: "C:\" and "\".
  if (separator == 0 || (separator == 2 && host[1] == ':')) return host.substr(0, separator + 1);
  return host.substr(0, separator);
}

}  // namespace

std::string why_not_readable(const std::string& host) {
  const std::wstring wide = windows::wide_name(host);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return windows::last_error_text();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return std::strerror(EISDIR);
  const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return windows::last_error_text();
  const DWORD type = ::GetFileType(file);
  ::CloseHandle(file);
  if (type != FILE_TYPE_DISK) return kNotRegularFile;
  return {};
}

std::string why_not_writable(const std::string& host) {
  const DWORD attributes = ::GetFileAttributesW(windows::wide_name(host).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::strerror(EISDIR);
  const DWORD folder = ::GetFileAttributesW(windows::wide_name(folder_of(host)).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES) return windows::last_error_text();
  if (!(folder & FILE_ATTRIBUTE_DIRECTORY)) return std::strerror(ENOTDIR);
  return {};
}

}  // namespace rivuvu::platform::host
