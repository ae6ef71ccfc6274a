// The host's calls on files on POSIX hosts: descriptors, read and write
// retried after a signal, and on Linux the kernel's copy between files.
#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix_file.h"
#include "platform/posix_folders.h"

namespace rivuvu::platform::host {
namespace {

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

bool clear_nonblocking(int fd) { return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0; }

}  // namespace

const size_t kIoBlock = 1 << 18;

int64_t read_some(NativeFile file, char* into, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_of(file), into, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int64_t>(n);
  }
}

bool write_all(NativeFile to, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_of(to), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool write_all_at(NativeFile to, uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_of(to), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool seek_to(NativeFile file, uint64_t offset) {
  return ::lseek(fd_of(file), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool close_file(NativeFile file) { return ::close(fd_of(file)) == 0; }

std::optional<FileStamp> stamp_of_file(NativeFile file) {
  struct stat st;
  if (::fstat(fd_of(file), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

NativeFile open_for_reading(const std::string& host, ReadableFile kind) {
  int flags = O_RDONLY | O_CLOEXEC;
  // Not waiting at the open: a FIFO would wait there for a writer.
  if (kind != ReadableFile::AnyButFolder) flags |= O_NONBLOCK;
  if (kind == ReadableFile::Own) flags |= O_NOFOLLOW;
  const int fd = ::open(host.c_str(), flags);
  if (fd < 0) return {};
  struct stat st;
  bool fits = ::fstat(fd, &st) == 0;
  if (fits && kind == ReadableFile::AnyButFolder) fits = !S_ISDIR(st.st_mode);
  if (fits && kind != ReadableFile::AnyButFolder)
    fits = S_ISREG(st.st_mode) && (kind != ReadableFile::Own || posix::is_own_single_file(st, ::geteuid())) &&
           clear_nonblocking(fd);
  if (fits) return file_of(fd);
  ::close(fd);
  return {};
}

NativeFile open_again_from_start(NativeFile file) {
  const int own = ::fcntl(fd_of(file), F_DUPFD_CLOEXEC, 0);
  if (own < 0) return {};
  struct stat st;
  if (::lseek(own, 0, SEEK_SET) != 0 || ::fstat(own, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(own);
    return {};
  }
  return file_of(own);
}

NativeFile open_for_appending(const std::string& host) {
  std::string leaf;
  const int folder = posix::open_parent(host, leaf);
  if (folder < 0) return {};
  // Not following a link, and not waiting at the open of a FIFO.
  const int fd = ::openat(folder, leaf.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  ::close(folder);
  if (fd < 0) return {};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !posix::is_own_single_file(st, ::geteuid()) || !clear_nonblocking(fd)) {
    ::close(fd);
    return {};
  }
  return file_of(fd);
}

bool copy_by_host(NativeFile from, NativeFile to) {
#if defined(__linux__)
  // The kernel copies from file to file without a trip through this
  // process; where it cannot, the blocks go on from where it stopped.
  for (;;) {
    const ssize_t n = ::copy_file_range(fd_of(from), nullptr, fd_of(to), nullptr, kKernelCopyChunk, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno != EINTR) return false;
  }
#else
  (void)from, (void)to;
  return false;
#endif
}

bool replace_file(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

void remove_file(const std::string& host) { ::unlink(host.c_str()); }

bool move_to_free_name(const std::string& from, const std::string& to, bool& taken) {
  return posix::move_to_free_name_at(AT_FDCWD, from, to, taken);
}

}  // namespace rivuvu::platform::host
