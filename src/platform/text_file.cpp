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
constexpr size_t kIoBlock = 1 << 18;
// The most bytes one kernel copy between files is asked for.
constexpr size_t kKernelCopyChunk = size_t{1} << 30;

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
  size_buffer(kIoBlock + kLineBuffer);
  next_ = end_ = 0;
  return true;
}

bool TextReader::open_descriptor(int fd) {
  close();
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  struct stat st;
  if (::lseek(own, 0, SEEK_SET) != 0 || ::fstat(own, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(own);
    return false;
  }
  fd_ = own;
  stamp_ = stamp_of(st);
  at_end_ = stopped_ = failed_ = false;
  file_offset_ = 0;
  size_buffer(kIoBlock + kLineBuffer);
  next_ = end_ = 0;
  return true;
}

void TextReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TextReader::size_buffer(size_t bytes) {
  // Whole words of the map, so that mapping never reads past the buffer,
  // and the slack after the last line read.
  const size_t words = (bytes + kLineSlack + kMapWordBytes - 1) / kMapWordBytes;
  buffer_.resize(words * kMapWordBytes);
  special_bits_.resize(words);
}

void TextReader::map_special_bytes(size_t from, size_t to) {
  // The bytes before `from` in its word are text already read, which holds
  // no special byte; bits past `to` are never looked at.
  for (size_t word = from / kMapWordBytes; word * kMapWordBytes < to; ++word)
    special_bits_[word] = special_bits_of(buffer_.data() + word * kMapWordBytes);
}

bool TextReader::refill(size_t& kept_start, size_t& kept_end) {
  if (at_end_ || fd_ < 0) return false;
  // The part of a line already read moves to the front and the next block
  // is read behind it, so that a line always lies in one piece.
  const size_t kept = kept_end - kept_start;
  if (buffer_.size() < kept + kIoBlock + kLineSlack) size_buffer(kept + kIoBlock);
  const size_t room = buffer_.size() - kLineSlack;
  if (kept > 0 && kept_start > 0) std::memmove(buffer_.data(), buffer_.data() + kept_start, kept);
  kept_start = 0;
  kept_end = kept;
  next_ = end_ = kept;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data() + kept, room - kept);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed_ = true;
    if (n <= 0) {
      at_end_ = true;
      return false;
    }
    end_ = kept + static_cast<size_t>(n);
    file_offset_ += static_cast<uint64_t>(n);
    map_special_bytes(kept, end_);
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

bool TextReader::gather_line(std::string_view& line, size_t size) {
  line = {};
  if (size < 2 || stopped_) return false;
  const size_t limit = size - 1;
  // The line's text is gathered in place: the text after a carriage return
  // moves forward over it, so text_end never passes next_.
  size_t text_start = next_, text_end = next_;
  size_t taken = 0;         // bytes of the read, zero bytes included
  bool text_ended = false;  // a zero byte was met: the rest is not text
  while (taken < limit) {
    if (next_ == end_ && !refill(text_start, text_end)) break;
    char* const data = buffer_.data();
    // Carriage returns are not counted, so this window never takes more
    // than the read may still hold.
    const size_t window = std::min(end_ - next_, limit - taken);
    const size_t ordinary = find_special(window);
    if (!text_ended) {
      if (text_end != next_) std::memmove(data + text_end, data + next_, ordinary);
      text_end += ordinary;
    }
    taken += ordinary;
    next_ += ordinary;
    if (ordinary == window) continue;
    char c = data[next_];
    if (!is_special_byte(c)) {
      // Another control byte that the map flags: ordinary text.
      if (!text_ended) data[text_end++] = c;
      ++next_;
      ++taken;
      continue;
    }
    if (c == kDosEndOfFile) {
      stopped_ = true;  // nothing after Ctrl-Z is ever read
      break;
    }
    ++next_;
    if (c == '\r') {
      // A line's CR LF is taken in one step; the line feed still fits the
      // read, since the carriage return was inside the window.
      if (next_ == end_ || data[next_] != '\n') continue;
      ++next_;
      c = '\n';
    }
    ++taken;
    if (c == '\0') {
      text_ended = true;
      continue;
    }
    if (!text_ended) data[text_end++] = '\n';
    break;
  }
  line = std::string_view(buffer_.data() + text_start, text_end - text_start);
  return taken > 0;
}

bool TextReader::read_line(std::string& line, size_t size) {
  std::string_view view;
  const bool got = read_view(view, size);
  line.assign(view);
  return got;
}

TextWriter::~TextWriter() { discard(); }

bool TextWriter::open(const std::string& name, Mode mode) {
  discard();
  mode_ = mode;
  failed_ = false;
  used_ = 0;
  file_size_ = -1;
  reserved_ = 0;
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
    file_size_ = 0;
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
  // A large file has its space set aside a stride ahead of its writes.
  const int64_t grown = file_size_ + static_cast<int64_t>(used_);
  if (file_size_ >= WriteBack::kStride && grown > reserved_) {
    reserve_file_space(fd_, reserved_, grown - reserved_ + WriteBack::kStride);
    reserved_ = grown + WriteBack::kStride;
  }
  if (!failed_ && !write_all(fd_, buffer_.data(), used_)) failed_ = true;
  if (!failed_ && file_size_ >= 0) {
    file_size_ += static_cast<int64_t>(used_);
    if (file_size_ >= WriteBack::kStride) {
      if (!write_back_) write_back_ = std::make_unique<WriteBack>(fd_);
      write_back_->written(file_size_);
    }
  }
  used_ = 0;
  return !failed_;
}

void TextWriter::put(const char* data, size_t size) {
  if (buffer_.size() - used_ >= size) {
    std::memcpy(buffer_.data() + used_, data, size);
    used_ += size;
    return;
  }
  while (size > 0) {
    if (used_ == buffer_.size() && !flush()) return;
    const size_t n = std::min(size, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
  }
}

bool TextWriter::append_file_bytes(const std::string& name) {
  const int in = ::open(host_name(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  bool ok = ::fstat(in, &st) == 0 && !S_ISDIR(st.st_mode);
  // What is buffered goes first; a failed write is for commit() to report.
  if (ok && fd_ >= 0 && flush()) ok = copy_bytes(in);
  // The bytes copied are not counted: the file's size is no longer known.
  file_size_ = -1;
  if (fd_ < 0) failed_ = true;
  ::close(in);
  return ok;
}

bool TextWriter::copy_bytes(int in) {
#if defined(__linux__)
  // The kernel copies from file to file without a trip through this
  // process; where it cannot, the blocks below go on from where it stopped.
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, fd_, nullptr, kKernelCopyChunk, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno != EINTR) break;
  }
#endif
  std::vector<char> block(kIoBlock);
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all(fd_, block.data(), static_cast<size_t>(n))) {
      failed_ = true;
      return true;
    }
  }
}

void TextWriter::write_line_slowly(std::string_view text) {
  write(text);
  write('\n');
}

void TextWriter::write(std::string_view text) {
  if (fd_ < 0) {
    failed_ = true;
    return;
  }
  for (;;) {
    const char* lf = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
    if (!lf) break;
    const size_t span = static_cast<size_t>(lf - text.data());
    put(text.data(), span);
    put(kLineEnd.data(), kLineEnd.size());
    text.remove_prefix(span + 1);
  }
  put(text.data(), text.size());
}

bool TextWriter::finish() {
  if (fd_ < 0) return false;
  bool ok = flush();
  write_back_.reset();
  if (ok && file_size_ >= 0 && reserved_ > file_size_) release_space_after(fd_, file_size_);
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
  write_back_.reset();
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
