#include "platform/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>
#include <vector>

#include "platform/fs.h"
#include "platform/posix_file.h"

namespace rivuvu::platform {
namespace {

constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kRandomLetters = 8;
// Names tried before giving up: a clash is already unlikely at the first.
constexpr int kNameAttempts = 100;

std::string random_letters(std::mt19937_64& random) {
  std::string letters;
  for (size_t i = 0; i < kRandomLetters; ++i)
    letters.push_back(kNameLetters[random() % kNameLetters.size()]);
  return letters;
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
    const std::string host = host_name(name);
    const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return std::nullopt;
    if (::unlink(host.c_str()) != 0) {
      ::close(fd);
      return std::nullopt;
    }
    return TemporaryFile(std::move(name), file_of(fd));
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

bool TemporaryFile::finish_writing() {
  // Each write was checked as it was made; the file stays open for the
  // reads, so only a lost descriptor can fail here.
  return file_.is_open();
}

void TemporaryFile::close() {
  if (file_.is_open()) ::close(fd_of(file_));
  file_ = {};
}

std::optional<AnonymousFile> AnonymousFile::create() {
  // The C library's temporary file has no name left in any folder.
  std::FILE* file = std::tmpfile();
  if (!file) return std::nullopt;
  ::fcntl(::fileno(file), F_SETFD, FD_CLOEXEC);
  return AnonymousFile(file);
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

NativeFile AnonymousFile::file() const { return file_ ? file_of(::fileno(file_)) : NativeFile(); }

}  // namespace rivuvu::platform
