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

#include "platform/fs.h"
#include "platform/windows_host.h"

namespace rivuvu::platform {
namespace {

constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kRandomLetters = 8;
constexpr int kNameAttempts = 100;

std::string random_letters(std::mt19937_64& random) {
  std::string letters;
  for (size_t i = 0; i < kRandomLetters; ++i) letters.push_back(kNameLetters[random() % kNameLetters.size()]);
  return letters;
}

// A file for this run alone, gone when its handle closes; invalid when it
// cannot be made (ERROR_FILE_EXISTS for a name already taken).
HANDLE create_private(const std::string& host) {
  return windows::open_host_file(host, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                 FILE_SHARE_DELETE);
}

}  // namespace

std::optional<TemporaryFile> TemporaryFile::create(const std::string& folder, std::string_view stem,
                                                   std::string_view extension, std::string* tried) {
  std::random_device seed;
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = folder;
    name.append(stem).append(random_letters(random)).append(extension);
    if (tried) *tried = name;
    HANDLE h = create_private(host_name(name));
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) continue;
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    return TemporaryFile(std::move(name), windows::file_of(h));
  }
  return std::nullopt;
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept : name_(std::move(other.name_)), file_(other.file_) {
  other.file_ = {};
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    close();
    name_ = std::move(other.name_);
    file_ = other.file_;
    other.file_ = {};
  }
  return *this;
}

TemporaryFile::~TemporaryFile() { close(); }

bool TemporaryFile::finish_writing() { return file_.is_open(); }

void TemporaryFile::close() { windows::close_file(file_); }

std::optional<AnonymousFile> AnonymousFile::create() {
  // The C library's tmpfile() makes its file in the root of the drive,
  // where a user may not write: the user's temporary folder instead.
  std::vector<wchar_t> buf(MAX_PATH + 2);
  const DWORD n = ::GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  if (n == 0 || n >= buf.size()) return std::nullopt;
  const std::string folder = windows::utf8_name(std::wstring_view(buf.data(), n));
  std::random_device seed;
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    HANDLE h = create_private(folder + "rivuvu-" + random_letters(random) + ".tmp");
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

AnonymousFile& AnonymousFile::operator=(AnonymousFile&& other) noexcept {
  if (this != &other) {
    if (file_) std::fclose(file_);
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

AnonymousFile::~AnonymousFile() {
  if (file_) std::fclose(file_);
}

NativeFile AnonymousFile::file() const {
  if (!file_) return {};
  return windows::file_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))));
}

}  // namespace rivuvu::platform
