#include "platform/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>
#include <vector>

#include "platform/fs.h"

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

std::string absolute_host_path(const std::string& host) {
  if (!host.empty() && host[0] == '/') return host;
  std::vector<char> buf(PATH_MAX + 1);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return host;
  return std::string(buf.data()) + "/" + host;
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
    if (fd >= 0) return TemporaryFile(std::move(name), absolute_host_path(host), fd);
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : name_(std::move(other.name_)), host_path_(std::move(other.host_path_)), fd_(other.fd_) {
  other.host_path_.clear();
  other.fd_ = -1;
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    remove();
    name_ = std::move(other.name_);
    host_path_ = std::move(other.host_path_);
    fd_ = other.fd_;
    other.host_path_.clear();
    other.fd_ = -1;
  }
  return *this;
}

TemporaryFile::~TemporaryFile() { remove(); }

bool TemporaryFile::finish_writing() {
  if (fd_ < 0) return false;
  const bool ok = ::close(fd_) == 0;
  fd_ = -1;
  return ok;
}

void TemporaryFile::remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!host_path_.empty()) ::unlink(host_path_.c_str());
  host_path_.clear();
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

int AnonymousFile::fd() const { return file_ ? ::fileno(file_) : -1; }

}  // namespace rivuvu::platform
