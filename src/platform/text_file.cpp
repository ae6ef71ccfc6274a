#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace rivuvu::platform {
namespace {

// Block size of the host reads and writes; unrelated to the line sizes.
constexpr size_t kIoBlock = 1 << 16;
constexpr char kCtrlZ = 0x1A;

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string parent_of(const std::string& host) {
  size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

std::string leaf_of(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

}  // namespace

TextReader::~TextReader() { close(); }

bool TextReader::open(const std::string& name) {
  close();
  std::string host = host_name(name);
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  stamp_ = stamp_of(st);
  at_end_ = stopped_ = failed_ = false;
  file_offset_ = 0;
  buffer_.resize(kIoBlock);
  next_ = end_ = 0;
  return true;
}

void TextReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TextReader::refill() {
  if (at_end_ || fd_ < 0) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed_ = true;
    if (n <= 0) {
      at_end_ = true;
      return false;
    }
    next_ = 0;
    end_ = static_cast<size_t>(n);
    file_offset_ += static_cast<uint64_t>(n);
    return true;
  }
}

bool TextReader::seek(uint64_t raw_position) {
  if (fd_ < 0) return false;
  if (::lseek(fd_, static_cast<off_t>(raw_position), SEEK_SET) < 0) return false;
  file_offset_ = raw_position;
  next_ = end_ = 0;
  at_end_ = stopped_ = false;
  return true;
}

bool TextReader::read_line(std::string& line, size_t size) {
  line.clear();
  if (size < 2 || stopped_) return false;
  const size_t limit = size - 1;
  size_t taken = 0;     // bytes of the read, zero bytes included
  bool text_ended = false;  // a zero byte was met: the rest is not text
  while (taken < limit) {
    if (next_ == end_ && !refill()) break;
    const char* p = buffer_.data() + next_;
    const size_t avail = end_ - next_;
    size_t i = 0;
    bool line_done = false;
    // Scan the block for the bytes that need attention; copy the spans
    // between them in one go.
    size_t span_start = 0;
    while (i < avail && taken < limit) {
      char c = p[i];
      if (c == '\r' || c == kCtrlZ || c == '\0' || c == '\n') {
        if (!text_ended) line.append(p + span_start, i - span_start);
        if (c == kCtrlZ) {
          next_ += i;
          stopped_ = true;  // nothing after Ctrl-Z is ever read
          return taken > 0;
        }
        if (c == '\r') {
          ++i;
          span_start = i;
          continue;
        }
        ++taken;
        if (c == '\0') {
          text_ended = true;
          ++i;
          span_start = i;
          continue;
        }
        if (!text_ended) line.push_back('\n');
        ++i;
        line_done = true;
        break;
      }
      ++i;
      ++taken;
    }
    if (!line_done && !text_ended) line.append(p + span_start, i - span_start);
    next_ += i;
    if (line_done) break;
  }
  return taken > 0;
}

TextWriter::~TextWriter() { discard(); }

bool TextWriter::open(const std::string& name, Mode mode) {
  discard();
  mode_ = mode;
  failed_ = false;
  used_ = 0;
  host_target_ = host_name(name);
  struct stat st;
  bool exists = ::stat(host_target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (mode == Mode::Append) {
    fd_ = ::open(host_target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;
  } else {
    std::string pattern = parent_of(host_target_) + "/." + leaf_of(host_target_) + ".XXXXXX";
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) return false;
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    host_temp_ = pattern;
    // The finished file gets the mode that a plain create would give it, or
    // the mode of the file it replaces.
    mode_t file_mode;
    if (exists) {
      file_mode = st.st_mode & 07777;
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      file_mode = 0666 & ~mask;
    }
    ::fchmod(fd_, file_mode);
  }
  buffer_.resize(kIoBlock);
  return true;
}

bool TextWriter::flush() {
  if (used_ == 0) return !failed_;
  if (!failed_ && !write_all(fd_, buffer_.data(), used_)) failed_ = true;
  used_ = 0;
  return !failed_;
}

void TextWriter::write(std::string_view text) {
  if (fd_ < 0) {
    failed_ = true;
    return;
  }
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* span_end = lf ? lf : end;
    while (p < span_end) {
      if (used_ == buffer_.size() && !flush()) return;
      size_t n = std::min(static_cast<size_t>(span_end - p), buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, p, n);
      used_ += n;
      p += n;
    }
    if (lf) {
      if (buffer_.size() - used_ < 2 && !flush()) return;
      buffer_[used_++] = '\r';
      buffer_[used_++] = '\n';
      ++p;
    }
  }
}

bool TextWriter::finish() {
  if (fd_ < 0) return false;
  bool ok = flush();
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (!ok) discard();
  return ok;
}

bool TextWriter::publish() {
  if (mode_ == Mode::Append) return true;
  if (host_temp_.empty()) return false;
  bool ok = ::rename(host_temp_.c_str(), host_target_.c_str()) == 0;
  if (!ok) ::unlink(host_temp_.c_str());
  host_temp_.clear();
  return ok;
}

void TextWriter::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!host_temp_.empty()) {
    ::unlink(host_temp_.c_str());
    host_temp_.clear();
  }
  used_ = 0;
}

}  // namespace rivuvu::platform
