#include "platform/byte_file.h"
#include "platform/posix_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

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
  // Not waiting at the open: a FIFO would wait there for a writer.
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    why = host_reason(errno);
  if (!why.empty()) {
    ::close(fd);
    return why;
  }
  if (file_.is_open()) ::close(fd_of(file_));
  file_ = file_of(fd);
  size_ = static_cast<uint64_t>(st.st_size);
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

std::optional<size_t> ByteReader::read_at(uint64_t offset, char* data, size_t size, std::string& why) const {
  if (!file_.is_open()) return 0;
  for (;;) {
    const ssize_t n = ::pread(fd_of(file_), data, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    why = host_reason(errno);
    return std::nullopt;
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

FileFolder::~FileFolder() { discard(); }

void FileFolder::close() {
  if (file_.is_open()) ::close(fd_of(file_));
  if (parent_.is_open()) ::close(fd_of(parent_));
  file_ = parent_ = NativeFile();
  hidden_.clear();
  leaf_.clear();
}

std::string FileFolder::open(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return host_reason(errno);
  discard();
  file_ = file_of(fd);
  return {};
}

namespace {

// Build folders tried under other names before giving up.
constexpr int kBuildAttempts = 8;

// The folder that holds `dir` and the last part of its name; false for a
// name without a last part of its own ("/", "..").
bool split_folder_name(const std::string& dir, std::string& parent, std::string& leaf) {
  std::string name = dir;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.rfind('/');
  parent = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  return !leaf.empty() && leaf != "." && leaf != "..";
}

// ".LEAF.": how the names of the build folders of LEAF begin.
std::string build_prefix(const std::string& leaf) { return "." + leaf + "."; }

// The process id in the name of a build folder of `leaf` (".LEAF.PID.N",
// both numbers in decimal), or 0 for a name that is not one.
long build_owner_pid(std::string_view entry, const std::string& leaf) {
  const std::string prefix = build_prefix(leaf);
  if (!entry.starts_with(prefix)) return 0;
  entry.remove_prefix(prefix.size());
  const size_t dot = entry.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == entry.size()) return 0;
  long pid = 0;
  for (const char c : entry.substr(0, dot)) {
    if (c < '0' || c > '9' || pid > 1L << 40) return 0;
    pid = pid * 10 + (c - '0');
  }
  for (const char c : entry.substr(dot + 1))
    if (c < '0' || c > '9') return 0;
  return pid;
}

// Adds the names in the open folder `fd`, without "." and "..", to
// `names`. False when one of them is not a regular file, or the folder
// cannot be read.
bool list_files(int fd, std::vector<std::string>& names) {
  const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return false;
  DIR* folder = ::fdopendir(copy);
  if (folder == nullptr) {
    ::close(copy);
    return false;
  }
  bool files_only = true;
  while (const struct dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (entry->d_type != DT_REG &&
        (entry->d_type != DT_UNKNOWN || ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
         !S_ISREG(st.st_mode)))
      files_only = false;
    names.emplace_back(name);
  }
  ::closedir(folder);
  return files_only;
}

// Removes the folder `hidden` of the open folder `parent_fd`, which is the
// open folder `fd`, with its files; nothing when it holds anything else.
void remove_folder(int parent_fd, const std::string& hidden, int fd) {
  std::vector<std::string> names;
  if (!list_files(fd, names)) return;
  for (const std::string& name : names) ::unlinkat(fd, name.c_str(), 0);
  struct stat by_name, by_fd;
  // Only while the name still leads to the folder emptied.
  if (::fstatat(parent_fd, hidden.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &by_fd) == 0 &&
      by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino)
    ::unlinkat(parent_fd, hidden.c_str(), AT_REMOVEDIR);
}

}  // namespace

std::string FileFolder::open_build_for(const std::string& dir) {
  std::string parent, leaf;
  if (!split_folder_name(dir, parent, leaf)) return "no name of its own";
  struct stat st;
  if (::lstat(dir.c_str(), &st) == 0) return "exists";
  if (errno != ENOENT) return host_reason(errno);
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return host_reason(errno);
  static std::atomic<uint64_t> counter{0};
  std::string hidden;
  int error = EEXIST;
  for (int attempt = 0; attempt < kBuildAttempts && error == EEXIST; ++attempt) {
    hidden = build_prefix(leaf) + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    // The rights a folder made by make_directory() would have.
    error = ::mkdirat(parent_fd, hidden.c_str(), 0777) == 0 ? 0 : errno;
  }
  if (error != 0) {
    ::close(parent_fd);
    return host_reason(error);
  }
  const int fd = ::openat(parent_fd, hidden.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Nobody else knows the folder yet, so the lock is had at once. It tells
  // a later run that the folder is still being built, also where process
  // ids cannot tell (another host, another process id space); it goes
  // when the descriptor is closed, after the folder is published.
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const std::string why = host_reason(errno);
    if (fd >= 0) ::close(fd);
    ::unlinkat(parent_fd, hidden.c_str(), AT_REMOVEDIR);
    ::close(parent_fd);
    return why;
  }
  discard();
  file_ = file_of(fd);
  parent_ = file_of(parent_fd);
  hidden_ = hidden;
  leaf_ = leaf;
  return {};
}

std::string FileFolder::make_name(const std::string& name) const {
  // A name alone, with no file opened on it: a tenth cheaper than an open
  // and a close. Made with kPageMode less the user's umask, as an open
  // would make it.
  if (::mknodat(fd_of(file_), name.c_str(), S_IFREG | kPageMode, 0) == 0 || errno == EEXIST) return {};
  if (errno != EPERM && errno != EINVAL && errno != ENOSYS) return host_reason(errno);
  // Hosts that make no file this way.
  const int fd = ::openat(fd_of(file_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPageMode);
  if (fd < 0) return errno == EEXIST ? std::string() : host_reason(errno);
  ::close(fd);
  return {};
}

void FileFolder::remove(const std::string& name) const { ::unlinkat(fd_of(file_), name.c_str(), 0); }

FileFolder::Published FileFolder::publish(std::string& why) {
  if (hidden_.empty()) return Published::Failed;
#ifdef RENAME_NOREPLACE
  // Never over a folder that someone made meanwhile, even an empty one.
  if (::renameat2(fd_of(parent_), hidden_.c_str(), fd_of(parent_), leaf_.c_str(), RENAME_NOREPLACE) == 0) {
    close();
    return Published::Yes;
  }
  if (errno != EEXIST && errno != ENOTEMPTY && errno != EINVAL && errno != ENOSYS) {
    why = host_reason(errno);
    return Published::Failed;
  }
#endif
  return Published::Taken;
}

void FileFolder::discard() {
  if (!hidden_.empty()) remove_folder(fd_of(parent_), hidden_, fd_of(file_));
  close();
}

void remove_stale_build_folders(const std::string& dir) {
  std::string parent, leaf;
  if (!split_folder_name(dir, parent, leaf)) return;
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return;
  std::vector<std::string> entries;
  list_files(parent_fd, entries);
  for (const std::string& hidden : entries) {
    const long pid = build_owner_pid(hidden, leaf);
    if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const int fd = ::openat(parent_fd, hidden.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      remove_folder(parent_fd, hidden, fd);
    ::close(fd);
  }
  ::close(parent_fd);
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
  if (!hidden_.empty()) return write_built(name, bytes);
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

std::string FileFolder::write_built(const std::string& name, std::string_view bytes) const {
  // Nobody sees the folder before it is published, and each of its files
  // is written once: no nameless file, no link. A name made already is
  // opened without taking the folder from its maker.
  int fd = ::openat(fd_of(file_), name.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) fd = ::openat(fd_of(file_), name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kPageMode);
  if (fd < 0) return host_reason(errno);
  const std::string why = write_all(fd, bytes);
  // The bytes are in the host's cache by now; a failing close loses none.
  ::close(fd);
  return why;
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
