#include "platform/byte_file.h"
#include "platform/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace rivuvu::platform {
namespace {

// What the pages' rights are: readable by everyone, as a web server needs.
constexpr mode_t kPageMode = 0644;
// Names tried for a temporary link before giving up.
constexpr int kLinkAttempts = 8;

std::string host_reason(int error) { return std::strerror(error); }

}  // namespace

ByteReader::~ByteReader() {
  if (file_.is_open()) ::close(fd_of(file_));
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
  if (file_.is_open()) ::close(fd_of(file_));
  file_ = file_of(fd);
  failed_ = false;
  return {};
}

size_t ByteReader::read(char* data, size_t size) {
  if (!file_.is_open() || failed_) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_of(file_), data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    failed_ = true;
    reason_ = host_reason(errno);
    return 0;
  }
}

void ByteReader::seek(uint64_t offset) {
  if (file_.is_open() && ::lseek(fd_of(file_), static_cast<off_t>(offset), SEEK_SET) < 0) {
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

FileFolder::~FileFolder() {
  if (file_.is_open()) ::close(fd_of(file_));
}

std::string FileFolder::open(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return host_reason(errno);
  if (file_.is_open()) ::close(fd_of(file_));
  file_ = file_of(fd);
  return {};
}

namespace {

// Writes all bytes, however the host splits them; empty or the reason.
std::string write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return host_reason(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// A hidden name beside `name` that no other writer, in this process or
// another, picks at the same time.
std::string temporary_name(const std::string& name) {
  static std::atomic<uint64_t> counter{0};
  return "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
}

// Whether a file may be linked by its descriptor alone: newer hosts allow
// it to the file's opener, older ones only through /proc.
std::atomic<bool> empty_path_links{true};

bool link_nameless(int fd, int dir_fd, const std::string& name) {
  if (empty_path_links.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    empty_path_links.store(false, std::memory_order_relaxed);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

std::string FileFolder::write_whole(const std::string& name, std::string_view bytes) const {
#ifdef O_TMPFILE
  // A nameless file, linked in when whole: no file of the name exists
  // before that, and a failed write leaves nothing. Made with kPageMode
  // less the user's umask.
  const int fd = ::openat(fd_of(file_), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kPageMode);
  if (fd >= 0) {
    std::string why = write_all(fd, bytes);
    if (why.empty()) why = link_or_replace(file_of(fd), name);
    // The bytes are in the host's cache by now; a failing close loses none.
    ::close(fd);
    return why;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return host_reason(errno);
#endif
  return write_named(name, bytes);
}

std::string FileFolder::link_or_replace(NativeFile page, const std::string& name) const {
  const int fd = fd_of(page);
  if (link_nameless(fd, fd_of(file_), name)) return {};
  if (errno != EEXIST) return host_reason(errno);
  // An earlier file of that name is replaced by a rename, never emptied.
  for (int attempt = 0; attempt < kLinkAttempts; ++attempt) {
    const std::string temp = temporary_name(name);
    if (link_nameless(fd, fd_of(file_), temp)) {
      if (::renameat(fd_of(file_), temp.c_str(), fd_of(file_), name.c_str()) == 0) return {};
      const std::string why = host_reason(errno);
      ::unlinkat(fd_of(file_), temp.c_str(), 0);
      return why;
    }
    if (errno != EEXIST) break;
  }
  return host_reason(errno);
}

std::string FileFolder::write_named(const std::string& name, std::string_view bytes) const {
  for (int attempt = 0; attempt < kLinkAttempts; ++attempt) {
    const std::string temp = temporary_name(name);
    const int fd = ::openat(fd_of(file_), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPageMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return host_reason(errno);
    }
    std::string why = write_all(fd, bytes);
    if (::close(fd) != 0 && why.empty()) why = host_reason(errno);
    if (why.empty() && ::renameat(fd_of(file_), temp.c_str(), fd_of(file_), name.c_str()) != 0) why = host_reason(errno);
    if (!why.empty()) ::unlinkat(fd_of(file_), temp.c_str(), 0);
    return why;
  }
  return host_reason(EEXIST);
}

}  // namespace rivuvu::platform
