// Temporary files on Windows: made with CREATE_NEW and deleted by the
// system when their last handle closes (FILE_FLAG_DELETE_ON_CLOSE), so that
// a killed run leaves nothing. Windows keeps the name in its folder while
// the file is open, but shares it with nobody: no other process can open
// it, write it or put another file in its place.
#include "platform/temporary_file.h"

#include <fcntl.h>
#include <io.h>

#include <random>
#include <vector>

#include "platform/host_file.h"
#include "platform/windows_host.h"

namespace rivuvu::platform {
namespace {

// A file for this run alone, gone when its handle closes; invalid when it
// cannot be made (ERROR_FILE_EXISTS for a name already taken).
HANDLE create_private(const std::string& host) {
  return windows::open_host_file(host, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                 FILE_SHARE_DELETE);
}

}  // namespace

uint64_t host::temporary_name_number() {
  std::random_device seed;
  return (static_cast<uint64_t>(seed()) << 32) ^ seed();
}

NativeFile host::create_private_file(const std::string& host, bool& name_taken) {
  HANDLE h = create_private(host);
  name_taken = h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS;
  return windows::file_of(h);
}

std::optional<AnonymousFile> AnonymousFile::create() {
  // The C library's tmpfile() makes its file in the root of the drive,
  // where a user may not write: the user's temporary folder instead.
  std::vector<wchar_t> buf(MAX_PATH + 2);
  const DWORD n = ::GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  if (n == 0 || n >= buf.size()) return std::nullopt;
  const std::string folder = windows::utf8_name(std::wstring_view(buf.data(), n));
  for (int attempt = 0; attempt < host::kTemporaryNameAttempts; ++attempt) {
    HANDLE h = create_private(folder + "rivuvu-" + host::temporary_name_letters() + ".tmp");
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) continue;
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      ::CloseHandle(h);
      return std::nullopt;
    }
    std::FILE* file = _fdopen(fd, "w+b");
    if (!file) {
      _close(fd);
      return std::nullopt;
    }
    return AnonymousFile(file);
  }
  return std::nullopt;
}

void AnonymousFile::close() {
  if (file_) std::fclose(file_);
}

NativeFile AnonymousFile::file() const {
  if (!file_) return {};
  return windows::file_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))));
}

}  // namespace rivuvu::platform
