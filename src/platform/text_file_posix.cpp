// The host part of the text reader and writer on POSIX hosts: opening,
// reading and storing blocks, temporary files, locks and renames.
#include "platform/text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/posix_file.h"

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

// Waits for an exclusive lock on the open file (or folder).
bool lock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the name still leads (without following a link) to the open
// file `fd`.
bool name_leads_to(const std::string& host, int fd) {
  struct stat by_name, by_fd;
  return ::lstat(host.c_str(), &by_name) == 0 && ::fstat(fd, &by_fd) == 0 &&
         same_file(by_name, by_fd);
}

// The characters mkstemp puts in place of the X's of a temporary name.
constexpr std::string_view kTempSuffix = "XXXXXX";

// A temporary name beside the destination, for the writer with process id
// `pid`: ".LEAF.PID.XXXXXX".
std::string temp_prefix(const std::string& leaf) { return "." + leaf + "."; }

// The process id of a temporary file of the destination `leaf` from its
// name, or 0 for a name that is not one.
long temp_owner_pid(const std::string& entry, const std::string& leaf) {
  const std::string prefix = temp_prefix(leaf);
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return 0;
  std::string_view rest = std::string_view(entry).substr(prefix.size());
  const size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos || rest.size() - dot - 1 != kTempSuffix.size())
    return 0;
  long pid = 0;
  for (char c : rest.substr(0, dot)) {
    if (c < '0' || c > '9' || pid > 1L << 40) return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : rest.substr(dot + 1))
    if (c == '.' || c == '/') return 0;
  return pid;
}

// Removes the temporary files of the destination that a killed writer left:
// regular files of this user whose process is gone and that no writer
// holds locked. A writer is alive from creating its file to locking it, and
// holds the lock from then until the file is renamed or removed, so a file
// that a running writer writes is never taken.
void remove_stale_temporaries(const std::string& folder, const std::string& leaf) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (struct dirent* entry = ::readdir(dir)) {
    const long pid = temp_owner_pid(entry->d_name, leaf);
    if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) {
    const std::string host = folder + "/" + name;
    const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && name_leads_to(host, fd))
      ::unlink(host.c_str());
    ::close(fd);
  }
}

}  // namespace

bool TextReader::open(const std::string& name) {
  close();
  auto host = find_host_name(name);
  if (!host) return false;
  const int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) return adopt(file_of(fd));
  if (fd >= 0) ::close(fd);
  return false;
}

bool TextReader::open_regular(const std::string& name) {
  close();
  auto host = find_host_name(name);
  if (!host) return false;
  // Not waiting at the open: a FIFO would wait there for a writer.
  const int fd = ::open(host->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
    return adopt(file_of(fd));
  if (fd >= 0) ::close(fd);
  return false;
}

bool TextReader::open_own(const std::string& name) {
  close();
  auto host = find_host_name(name);
  if (!host) return false;
  const int fd = ::open(host->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
    return adopt(file_of(fd));
  if (fd >= 0) ::close(fd);
  return false;
}

FileStamp TextReader::current_stamp() const {
  struct stat st;
  if (!file_.is_open() || ::fstat(fd_of(file_), &st) != 0) return {};
  return stamp_of(st);
}

bool TextReader::adopt(NativeFile file) {
  const int fd = fd_of(file);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  file_ = file;
  stamp_ = stamp_of(st);
  at_end_ = stopped_ = failed_ = false;
  file_offset_ = 0;
  size_buffer(kIoBlock + kLineBuffer);
  next_ = end_ = 0;
  return true;
}

bool TextReader::open_shared(NativeFile file) {
  close();
  const int own = ::fcntl(fd_of(file), F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  struct stat st;
  if (::lseek(own, 0, SEEK_SET) != 0 || ::fstat(own, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(own);
    return false;
  }
  return adopt(file_of(own));
}

void TextReader::close() {
  if (file_.is_open()) ::close(fd_of(file_));
  file_ = {};
}

bool TextReader::refill(size_t& kept_start, size_t& kept_end) {
  if (at_end_ || !file_.is_open()) return false;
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
    ssize_t n = ::read(fd_of(file_), buffer_.data() + kept, room - kept);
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
  if (!file_.is_open()) return false;
  if (::lseek(fd_of(file_), static_cast<off_t>(raw_position), SEEK_SET) < 0) return false;
  file_offset_ = raw_position;
  next_ = end_ = 0;
  at_end_ = stopped_ = false;
  return true;
}

TextWriter::~TextWriter() { discard(); }

bool TextWriter::open(const std::string& name, Mode mode) {
  discard();
  mode_ = mode;
  failed_ = false;
  used_ = 0;
  file_size_ = -1;
  reserved_ = 0;
  auto host = find_host_name(name);
  if (!host) return false;
  host_target_ = *host;
  bool opened = false;
  if (mode == Mode::Append) {
    struct stat st;
    if (::stat(host_target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    file_ = file_of(::open(host_target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    opened = file_.is_open();
  } else if (mode == Mode::Scratch) {
    opened = open_scratch();
  } else {
    opened = open_replacement();
  }
  if (!opened) return false;
  buffer_.resize(kIoBlock);
  return true;
}

bool TextWriter::open_replacement() {
  struct stat st;
  const bool exists = ::stat(host_target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  const std::string folder = parent_of(host_target_), leaf = leaf_of(host_target_);
  remove_stale_temporaries(folder, leaf);
  std::string pattern = folder + "/" + temp_prefix(leaf) + std::to_string(::getpid()) + "." +
                        std::string(kTempSuffix);
  file_ = file_of(::mkstemp(pattern.data()));
  if (!file_.is_open()) return false;
  ::fcntl(fd_of(file_), F_SETFD, FD_CLOEXEC);
  host_temp_ = pattern;
  // Nobody else knows the file yet, so the lock is taken at once; it tells
  // a later run that the file is still being written. It is held through a
  // copy of the descriptor, which stays open after finish() has closed the
  // file, until the rename.
  lock_file_ = file_of(::fcntl(fd_of(file_), F_DUPFD_CLOEXEC, 0));
  if (!lock_file_.is_open() || !lock_exclusive(fd_of(lock_file_))) {
    discard();
    return false;
  }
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
  ::fchmod(fd_of(file_), file_mode);
  return true;
}

bool TextWriter::open_scratch() {
  // The run that holds the file removes it when done: the name is opened
  // again until the file locked is still the one the name leads to.
  constexpr int kTries = 1000;
  for (int i = 0; i < kTries; ++i) {
    const int fd = ::open(host_target_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        !lock_exclusive(fd)) {
      ::close(fd);
      return false;
    }
    if (!name_leads_to(host_target_, fd)) {
      ::close(fd);
      continue;
    }
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return false;
    }
    file_ = file_of(fd);
    file_size_ = 0;
    return true;
  }
  return false;
}

bool TextWriter::flush() {
  if (used_ == 0) return !failed_;
  // A large file has its space set aside a stride ahead of its writes.
  const int64_t grown = file_size_ + static_cast<int64_t>(used_);
  if (file_size_ >= WriteBack::kStride && grown > reserved_) {
    reserve_file_space(file_, reserved_, grown - reserved_ + WriteBack::kStride);
    reserved_ = grown + WriteBack::kStride;
  }
  if (!failed_ && !write_all(fd_of(file_), buffer_.data(), used_)) failed_ = true;
  if (!failed_ && file_size_ >= 0) {
    file_size_ += static_cast<int64_t>(used_);
    if (file_size_ >= WriteBack::kStride) {
      if (!write_back_) write_back_ = std::make_unique<WriteBack>(file_);
      write_back_->written(file_size_);
    }
  }
  used_ = 0;
  return !failed_;
}

bool TextWriter::append_file_bytes(const std::string& name) {
  const int in = ::open(host_name(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  bool ok = ::fstat(in, &st) == 0 && !S_ISDIR(st.st_mode);
  // What is buffered goes first; a failed write is for commit() to report.
  if (ok && file_.is_open() && flush()) ok = copy_bytes(file_of(in));
  // The bytes copied are not counted: the file's size is no longer known.
  file_size_ = -1;
  if (!file_.is_open()) failed_ = true;
  ::close(in);
  return ok;
}

bool TextWriter::append_scratch_bytes(const TextWriter& scratch) {
  if (!scratch.scratch_file_.is_open()) return false;
  // Read from the start through the handle the bytes were written with.
  bool ok = ::lseek(fd_of(scratch.scratch_file_), 0, SEEK_SET) == 0;
  if (ok && file_.is_open() && flush()) ok = copy_bytes(scratch.scratch_file_);
  file_size_ = -1;
  if (!file_.is_open()) failed_ = true;
  return ok;
}

bool TextWriter::copy_bytes(NativeFile from) {
  const int in = fd_of(from);
#if defined(__linux__)
  // The kernel copies from file to file without a trip through this
  // process; where it cannot, the blocks below go on from where it stopped.
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, fd_of(file_), nullptr, kKernelCopyChunk, 0);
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
    if (!write_all(fd_of(file_), block.data(), static_cast<size_t>(n))) {
      failed_ = true;
      return true;
    }
  }
}

bool TextWriter::finish() {
  if (!file_.is_open()) return false;
  bool ok = flush();
  write_back_.reset();
  if (mode_ == Mode::Scratch) {
    // Kept open, and locked, to be read back and then dropped.
    scratch_file_ = file_;
    file_ = {};
    if (!ok) discard();
    return ok;
  }
  if (ok && file_size_ >= 0 && reserved_ > file_size_) release_space_after(file_, file_size_);
  if (::close(fd_of(file_)) != 0) ok = false;
  file_ = {};
  if (!ok) discard();
  return ok;
}

bool TextWriter::publish() {
  if (mode_ == Mode::Append || mode_ == Mode::Scratch) return true;
  if (host_temp_.empty()) return false;
  bool ok = ::rename(host_temp_.c_str(), host_target_.c_str()) == 0;
  if (!ok) ::unlink(host_temp_.c_str());
  host_temp_.clear();
  release_lock();
  return ok;
}

void TextWriter::discard() {
  write_back_.reset();
  if (mode_ == Mode::Scratch && file_.is_open()) std::swap(file_, scratch_file_);
  if (scratch_file_.is_open()) {
    // Removed while still locked, and only while the name still leads to
    // it, so that no other run's file of that name goes.
    if (name_leads_to(host_target_, fd_of(scratch_file_))) ::unlink(host_target_.c_str());
    ::close(fd_of(scratch_file_));
    scratch_file_ = {};
  }
  if (file_.is_open()) {
    ::close(fd_of(file_));
    file_ = {};
  }
  if (!host_temp_.empty()) {
    ::unlink(host_temp_.c_str());
    host_temp_.clear();
  }
  release_lock();
  used_ = 0;
}

void TextWriter::release_lock() {
  if (lock_file_.is_open()) ::close(fd_of(lock_file_));
  lock_file_ = {};
}

PublishLock::PublishLock(const std::string& name) {
  auto host = find_host_name(name);
  if (!host) return;
  file_ = file_of(::open(parent_of(*host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (file_.is_open() && !lock_exclusive(fd_of(file_))) {
    ::close(fd_of(file_));
    file_ = {};
  }
}

PublishLock::~PublishLock() {
  if (file_.is_open()) ::close(fd_of(file_));
}

}  // namespace rivuvu::platform
