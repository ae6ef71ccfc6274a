#include "platform/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rivuvu::platform {
namespace {

// Size of one write of a page to the host.
constexpr size_t kWriteBlock = size_t{1} << 16;
// What the pages' rights are: readable by everyone, as a web server needs.
constexpr mode_t kPageMode = 0644;
// Names tried for a temporary link before giving up.
constexpr int kLinkAttempts = 8;

std::string host_reason(int error) { return std::strerror(error); }

}  // namespace

ByteReader::~ByteReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ByteReader::open(const std::string& host_path) {
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return host_reason(errno);
  struct stat st;
  std::string why;
  if (::fstat(fd, &st) != 0)
    why = host_reason(errno);
  else if (S_ISDIR(st.st_mode))
    why = "is a folder";
  else if (!S_ISREG(st.st_mode))
    // A device or a pipe may never end.
    why = "is not a regular file";
  if (!why.empty()) {
    ::close(fd);
    return why;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  failed_ = false;
  return {};
}

size_t ByteReader::read(char* data, size_t size) {
  if (fd_ < 0 || failed_) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    failed_ = true;
    reason_ = host_reason(errno);
    return 0;
  }
}

void ByteReader::seek(uint64_t offset) {
  if (fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    failed_ = true;
    reason_ = host_reason(errno);
  }
}

std::string make_directory(const std::string& host_path) {
  if (host_path.empty()) return host_reason(ENOENT);
  // Each parent first, so that "a/b/c" works when only "a" exists.
  for (size_t slash = host_path.find('/', 1); slash != std::string::npos;
       slash = host_path.find('/', slash + 1)) {
    const std::string parent = host_path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) return host_reason(errno);
  }
  if (::mkdir(host_path.c_str(), 0777) != 0 && errno != EEXIST) return host_reason(errno);
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return host_reason(errno);
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  return {};
}

ByteWriter::~ByteWriter() { discard(); }

std::string ByteWriter::open(const std::string& dir, const std::string& name) {
  discard();
  target_ = dir + "/" + name;
  reason_.clear();
#ifdef O_TMPFILE
  // A file with no name until it is whole, linked in when no file of its
  // name exists: the folder gets one entry instead of a temporary one and
  // a rename. An earlier file is replaced by a rename as below.
  struct stat st;
  if (::lstat(target_.c_str(), &st) != 0 && errno == ENOENT)
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kPageMode);
  if (fd_ >= 0) {  // made with kPageMode less the user's umask
    buffer_.resize(kWriteBlock);
    used_ = 0;
    return {};
  }
#endif
  std::string pattern = dir + "/." + name + ".XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return host_reason(errno);
  temp_ = pattern;
  if (::fchmod(fd_, kPageMode) != 0) reason_ = host_reason(errno);
  buffer_.resize(kWriteBlock);
  used_ = 0;
  return {};
}

void ByteWriter::write(std::string_view bytes) {
  while (!bytes.empty() && fd_ >= 0) {
    if (used_ == buffer_.size() && !flush()) return;
    const size_t n = std::min(bytes.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

bool ByteWriter::flush() {
  const char* p = buffer_.data();
  size_t left = used_;
  used_ = 0;
  while (left > 0 && reason_.empty()) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      reason_ = host_reason(errno);
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return reason_.empty();
}

std::string ByteWriter::commit() {
  if (fd_ < 0) return reason_.empty() ? host_reason(EBADF) : reason_;
  flush();
  if (temp_.empty() && reason_.empty()) link_or_replace();
  if (::close(fd_) != 0 && reason_.empty()) reason_ = host_reason(errno);
  fd_ = -1;
  if (reason_.empty() && !temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0)
    reason_ = host_reason(errno);
  if (reason_.empty()) {
    temp_.clear();
    return {};
  }
  std::string why = reason_;
  discard();
  return why;
}

void ByteWriter::link_or_replace() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
  if (errno != EEXIST) {
    reason_ = host_reason(errno);
    return;
  }
  // An earlier file of that name is replaced by a rename, never emptied.
  const size_t slash = target_.rfind('/');
  std::string pattern = target_.substr(0, slash + 1) + "." + target_.substr(slash + 1) + ".XXXXXX";
  for (int attempt = 0; attempt < kLinkAttempts; ++attempt) {
    std::string name = pattern;
    const int probe = ::mkstemp(name.data());
    if (probe < 0) break;
    ::close(probe);
    ::unlink(name.c_str());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = name;
      return;
    }
    if (errno != EEXIST) break;
  }
  reason_ = host_reason(errno);
}

void ByteWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace rivuvu::platform
