#include "platform/byte_file.h"
#include "platform/posix_file.h"
#include "platform/worker_threads.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
// A build folder's rights while it is built: the user's alone, so that
// nobody else can make a name in it.
constexpr mode_t kBuildMode = 0700;
// A new folder's rights, less the user's umask, as mkdir gives them.
constexpr mode_t kFolderMode = 0777;
// Names tried for a temporary link before giving up.
constexpr int kLinkAttempts = 8;
// Links followed on one path before it counts as a loop, as the host counts.
constexpr int kMostLinks = 40;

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

namespace {

// Build folders tried under other names before giving up.
constexpr int kBuildAttempts = 8;
// Files are removed on up to kMostRemovers threads, each with at least
// kFilesPerRemover files.
constexpr size_t kMostRemovers = 4;
constexpr size_t kFilesPerRemover = 1024;

// Closes a descriptor held in a NativeFile, which is closed then.
void close_native(NativeFile& file) {
  if (file.is_open()) ::close(fd_of(file));
  file = NativeFile();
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

// A name for a build folder of `leaf` that no other one, of this process
// or another, has.
std::string build_name(const std::string& leaf) {
  static std::atomic<uint64_t> counter{0};
  return build_prefix(leaf) + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
}

FolderEntry::Kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FolderEntry::Kind::File;
  if (S_ISDIR(mode)) return FolderEntry::Kind::Folder;
  if (S_ISLNK(mode)) return FolderEntry::Kind::Link;
  return FolderEntry::Kind::Other;
}

// What the open folder `fd` holds, without "." and ".."; false when it
// cannot be read.
bool list_entries(int fd, std::vector<FolderEntry>& entries) {
  const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return false;
  DIR* folder = ::fdopendir(copy);
  if (folder == nullptr) {
    ::close(copy);
    return false;
  }
  const uid_t user = ::geteuid();
  bool ok = true;
  errno = 0;
  while (const struct dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    FolderEntry e{std::string(name)};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      e.kind = kind_of(st.st_mode);
      e.own = st.st_uid == user;
    }
    entries.push_back(std::move(e));
    errno = 0;
  }
  if (errno != 0) ok = false;
  ::closedir(folder);
  return ok;
}

// Removes the regular files `names` of the open folder `fd`, each only
// while it is one (a name that leads to anything else stays). Many files
// go on a few threads: the host takes a name out of the folder for one
// thread at a time, but lets the files themselves go on several at once
// (measured on ext4: 23 400 files in 0.38 s on one thread, 0.14 s on four,
// no faster on eight).
void remove_files(int fd, const std::vector<std::string>& names) {
  const auto remove_from = [&](std::atomic<size_t>& next) {
    for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < names.size();) {
      struct stat st;
      if (::fstatat(fd, names[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        ::unlinkat(fd, names[k].c_str(), 0);
    }
  };
  std::atomic<size_t> next{0};
  // Nothing the helpers do can fail, so there is nothing to stop them for.
  ThreadCrew helpers(nullptr);
  if (names.size() >= kFilesPerRemover * 2) {
    const size_t more = std::min<size_t>(kMostRemovers, names.size() / kFilesPerRemover) - 1;
    // A thread that cannot be had leaves its share to the others, and to
    // the calling thread.
    for (size_t t = 0; t < more && helpers.try_start([&] { remove_from(next); }); ++t) {
    }
  }
  remove_from(next);
  helpers.join();
}

// Removes the folder `hidden` of the open folder `parent_fd` while that
// name still leads to the open folder `fd`; false when it is not empty or
// leads elsewhere.
bool remove_empty_folder(int parent_fd, const std::string& hidden, int fd) {
  struct stat by_name, by_fd;
  if (::fstatat(parent_fd, hidden.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(fd, &by_fd) != 0 ||
      by_name.st_dev != by_fd.st_dev || by_name.st_ino != by_fd.st_ino)
    return false;
  return ::unlinkat(parent_fd, hidden.c_str(), AT_REMOVEDIR) == 0;
}

// Removes the build folder `hidden` of the open folder `parent_fd`, which
// is the open folder `fd`, with its files; nothing when it holds anything
// else.
void remove_folder(int parent_fd, const std::string& hidden, int fd) {
  std::vector<FolderEntry> entries;
  if (!list_entries(fd, entries)) return;
  std::vector<std::string> names;
  for (FolderEntry& e : entries) {
    if (e.kind != FolderEntry::Kind::File) return;
    names.push_back(std::move(e.name));
  }
  remove_files(fd, names);
  remove_empty_folder(parent_fd, hidden, fd);
}

// Whether the link `name` of the open folder `folder_fd`, of the rights
// `link`, may be followed: when the user, the system or the folder's
// owner owns it, or when others cannot write the folder (so that nobody
// else can have put it there).
bool trusted_link(int folder_fd, const struct stat& link) {
  struct stat folder;
  if (::fstat(folder_fd, &folder) != 0) return false;
  if ((folder.st_mode & S_IWOTH) == 0) return true;
  return link.st_uid == ::geteuid() || link.st_uid == 0 || link.st_uid == folder.st_uid;
}

// The path's parts, in order, without empty ones and ".".
void push_parts(std::vector<std::string>& stack, std::string_view path) {
  // The stack holds the parts still to walk, the next one last.
  std::vector<std::string> parts;
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) stack.push_back(std::move(*it));
}

// Walks `path` from the current folder (or the root), making each folder
// that does not exist before its last part and following only trusted
// links. Gives the folder that holds the last part, open, and the last
// part's name; an empty name when the path ends in a folder of its own
// ("/", ".", ".."), which `parent_fd` then is. Empty or why not.
std::string walk_to_leaf(const std::string& path, int& parent_fd, std::string& leaf) {
  std::vector<std::string> todo;
  push_parts(todo, path);
  int fd = ::open(path.starts_with('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return host_reason(errno);
  int links = 0;
  std::string walked = path.starts_with('/') ? "" : ".";
  const auto fail = [&](const std::string& why) {
    ::close(fd);
    return why;
  };
  while (!todo.empty()) {
    const std::string name = std::move(todo.back());
    todo.pop_back();
    const bool last = todo.empty();
    if (name == "..") {
      const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (up < 0) return fail(host_reason(errno));
      ::close(fd);
      fd = up;
      walked += "/..";
      continue;
    }
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return fail(host_reason(errno));
      if (last) {
        parent_fd = fd;
        leaf = name;
        return {};
      }
      // A folder of the path that does not exist yet, made as mkdir makes it.
      if (::mkdirat(fd, name.c_str(), kFolderMode) != 0 && errno != EEXIST) return fail(host_reason(errno));
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(host_reason(errno));
    }
    walked += "/" + name;
    if (S_ISLNK(st.st_mode)) {
      if (!trusted_link(fd, st))
        return fail(walked + " is a link of another user in a folder that others can write");
      if (++links > kMostLinks) return fail(host_reason(ELOOP));
      std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
      const ssize_t n = ::readlinkat(fd, name.c_str(), target.data(), target.size());
      if (n < 0) return fail(host_reason(errno));
      if (static_cast<size_t>(n) >= target.size()) return fail(walked + " changed while it was read");
      const std::string_view to(target.data(), static_cast<size_t>(n));
      if (to.empty()) return fail(host_reason(ENOENT));
      if (to.starts_with('/')) {
        const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) return fail(host_reason(errno));
        ::close(fd);
        fd = root;
      }
      // The link's parts are walked from the folder that holds it.
      push_parts(todo, to);
      continue;
    }
    if (last) {
      parent_fd = fd;
      leaf = name;
      return {};
    }
    if (!S_ISDIR(st.st_mode)) return fail(walked + ": " + host_reason(ENOTDIR));
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return fail(host_reason(errno));
    ::close(fd);
    fd = next;
  }
  // The path ends in a folder of its own: ".", "..", "/".
  parent_fd = fd;
  leaf.clear();
  return {};
}

// The rights a folder made now gets: kFolderMode less the umask.
mode_t new_folder_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return kFolderMode & ~mask;
}

// Moves `name` from the open folder `from` to the open folder `to`, never
// over an entry of that name.
bool move_entry(int from, int to, const std::string& name) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(from, name.c_str(), to, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  struct stat st;
  if (::fstatat(to, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(from, name.c_str(), to, name.c_str()) == 0;
}

// Gives the folder `from` of the open folder `parent` the free name `to`.
// False with errno EEXIST when the name is taken.
bool rename_folder_to_free_name(int parent, const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(parent, from.c_str(), parent, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == ENOTEMPTY) errno = EEXIST;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // Without a rename that never replaces, a rename over an empty folder
  // would take it: the name must be free just before.
  struct stat st;
  if (::fstatat(parent, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(parent, from.c_str(), parent, to.c_str()) == 0;
}

}  // namespace

FileFolder::~FileFolder() { discard(); }

void FileFolder::close() {
  close_native(file_);
  close_native(parent_);
  close_native(site_);
  hidden_.clear();
  leaf_.clear();
  exists_ = false;
  entries_.clear();
}

std::string FileFolder::find(const std::string& dir) {
  discard();
  int parent = -1;
  std::string leaf;
  if (std::string why = walk_to_leaf(dir, parent, leaf); !why.empty()) return why;
  parent_ = file_of(parent);
  leaf_ = leaf;
  return look();
}

std::string FileFolder::find_again() {
  close_native(site_);
  exists_ = false;
  entries_.clear();
  return look();
}

std::string FileFolder::look() {
  const int parent = fd_of(parent_);
  int site = -1;
  if (leaf_.empty()) {
    site = ::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (site < 0) return host_reason(errno);
  } else {
    struct stat st;
    if (::fstatat(parent, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return {};
      return host_reason(errno);
    }
    if (S_ISLNK(st.st_mode)) return "is a link made while the site was written";
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    site = ::openat(parent, leaf_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (site < 0) return host_reason(errno);
  }
  site_ = file_of(site);
  exists_ = true;
  // A folder that the user cannot write is kept as it is: the site goes
  // into no other folder in its place.
  if (::faccessat(site, ".", W_OK, AT_EACCESS) != 0) return host_reason(errno);
  if (!list_entries(site, entries_)) return host_reason(errno);
  return {};
}

std::optional<std::string> FileFolder::read_entry(const std::string& name, size_t most) const {
  if (!site_.is_open()) return std::nullopt;
  // Never a device or a pipe, which may never end or may block the open.
  const int fd = ::openat(fd_of(site_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      static_cast<uint64_t>(st.st_size) <= most) {
    // One byte more than it holds, so that a file that grows meanwhile past
    // `most` is seen to.
    std::string read(std::min(static_cast<size_t>(st.st_size), most) + 1, '\0');
    size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, read.data() + got, read.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0 && got < read.size()) {
          read.resize(got);
          bytes = std::move(read);
        }
        break;
      }
      got += static_cast<size_t>(n);
      if (got == read.size() && got > most) break;
      if (got == read.size()) read.resize(std::min(read.size() * 2, most + 1));
    }
  }
  ::close(fd);
  return bytes;
}

std::vector<std::string> FileFolder::remove_stale_builds(const std::function<bool(std::string_view)>& ours) const {
  std::vector<std::string> left;
  if (!parent_.is_open() || leaf_.empty()) return left;
  const int parent_fd = fd_of(parent_);
  std::vector<FolderEntry> entries;
  list_entries(parent_fd, entries);
  for (const FolderEntry& entry : entries) {
    const long pid = build_owner_pid(entry.name, leaf_);
    if (pid <= 0 || pid == static_cast<long>(::getpid()) || entry.kind != FolderEntry::Kind::Folder || !entry.own)
      continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const int fd = ::openat(parent_fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::vector<FolderEntry> inside;
      if (list_entries(fd, inside)) {
        std::vector<std::string> files;
        for (const FolderEntry& e : inside)
          if (e.kind == FolderEntry::Kind::File && ours(e.name)) files.push_back(e.name);
        remove_files(fd, files);
        if (!remove_empty_folder(parent_fd, entry.name, fd) && errno == ENOTEMPTY) left.push_back(entry.name);
      }
    }
    ::close(fd);
  }
  return left;
}

std::string FileFolder::build() {
  if (!parent_.is_open()) return host_reason(EBADF);
  if (leaf_.empty()) return "no name of its own";
  if (exists_) {
    // Another user's folder stays where it is, and so does a folder that
    // another file system is mounted on: the site goes into it.
    struct stat st, parent;
    if (::fstat(fd_of(site_), &st) != 0 || ::fstat(fd_of(parent_), &parent) != 0) return host_reason(errno);
    if (st.st_uid != ::geteuid()) return "another user's folder";
    if (st.st_dev != parent.st_dev) return "another file system's folder";
  }
  const int parent_fd = fd_of(parent_);
  std::string hidden;
  int error = EEXIST;
  for (int attempt = 0; attempt < kBuildAttempts && error == EEXIST; ++attempt) {
    hidden = build_name(leaf_);
    error = ::mkdirat(parent_fd, hidden.c_str(), kBuildMode) == 0 ? 0 : errno;
  }
  if (error != 0) return host_reason(error);
  const int fd = ::openat(parent_fd, hidden.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  // The folder opened must be the one made: the user's own, which nobody
  // else can enter. The lock tells a later run that the folder is still
  // being built, also where process ids cannot tell (another host,
  // another process id space); it goes when the descriptor is closed.
  // Nobody else knows the folder yet, so the lock is had at once.
  std::string why;
  if (fd < 0)
    why = host_reason(errno);
  else if (::fstat(fd, &st) != 0)
    why = host_reason(errno);
  else if (st.st_uid != ::geteuid() || !S_ISDIR(st.st_mode))
    why = "the build folder was made by someone else";
  else if (::fchmod(fd, kBuildMode) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
    why = host_reason(errno);
  if (!why.empty()) {
    if (fd >= 0) {
      if (st.st_uid == ::geteuid()) ::unlinkat(parent_fd, hidden.c_str(), AT_REMOVEDIR);
      ::close(fd);
    }
    return why;
  }
  close_native(file_);
  file_ = file_of(fd);
  hidden_ = hidden;
  return {};
}

std::string FileFolder::write_in_place() {
  if (!parent_.is_open()) return host_reason(EBADF);
  if (!exists_) {
    if (::mkdirat(fd_of(parent_), leaf_.c_str(), kFolderMode) != 0 && errno != EEXIST) return host_reason(errno);
    const int fd = ::openat(fd_of(parent_), leaf_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOTDIR || errno == ELOOP ? "is not a folder" : host_reason(errno);
    site_ = file_of(fd);
    exists_ = true;
  }
  const int fd = ::dup(fd_of(site_));
  if (fd < 0) return host_reason(errno);
  close_native(file_);
  file_ = file_of(fd);
  return {};
}

std::string FileFolder::make_name(const std::string& name) const {
  // A name alone, with no file opened on it: a tenth cheaper than an open
  // and a close. Made with kPageMode less the user's umask, as an open
  // would make it; never over a name that is there.
  if (::mknodat(fd_of(file_), name.c_str(), S_IFREG | kPageMode, 0) == 0) return {};
  if (errno != EPERM && errno != EINVAL && errno != ENOSYS) return host_reason(errno);
  // Hosts that make no file this way.
  const int fd =
      ::openat(fd_of(file_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPageMode);
  if (fd < 0) return host_reason(errno);
  ::close(fd);
  return {};
}

void FileFolder::remove(const std::string& name) const { ::unlinkat(fd_of(file_), name.c_str(), 0); }

FileFolder::Published FileFolder::publish(const std::vector<std::string>& carried,
                                          const std::vector<std::string>& earlier, std::string& why,
                                          std::string& note) {
  if (!file_.is_open()) {
    why = host_reason(EBADF);
    return Published::Failed;
  }
  if (hidden_.empty()) {
    remove_files(fd_of(file_), earlier);
    close();
    return Published::Yes;
  }
  const int parent = fd_of(parent_), build = fd_of(file_);
  // The rights of the earlier folder, or those of a folder made now: the
  // site's readers read it as before.
  struct stat before;
  const bool had = exists_ && ::fstat(fd_of(site_), &before) == 0;
  if (::fchmod(build, had ? before.st_mode & 07777 : new_folder_mode()) != 0 ||
      (had && ::fchown(build, static_cast<uid_t>(-1), before.st_gid) != 0 && errno != EPERM)) {
    why = host_reason(errno);
    return Published::Failed;
  }
  // What is not the earlier site's own goes into the new one, never over
  // one of its files; should one not go, all go back.
  std::vector<std::string> moved;
  const auto move_back = [&] {
    for (const std::string& name : moved) move_entry(build, fd_of(site_), name);
  };
  for (const std::string& name : carried) {
    if (!move_entry(fd_of(site_), build, name)) {
      why = "cannot keep " + name + " in the new site: " + host_reason(errno);
      move_back();
      return Published::Failed;
    }
    moved.push_back(name);
  }
  bool exchanged = false;
  if (exists_) {
#ifdef RENAME_EXCHANGE
    // In one step: every reader sees the earlier site or the new one.
    if (::renameat2(parent, hidden_.c_str(), parent, leaf_.c_str(), RENAME_EXCHANGE) == 0) {
      exchanged = true;
    } else if (errno == ENOENT) {
      exists_ = false;  // gone meanwhile: the new one takes the free name
    } else if (errno != EINVAL && errno != ENOSYS) {
      why = host_reason(errno);
      move_back();
      return Published::Failed;
    }
#endif
    if (!exchanged && exists_) {
      // A host that exchanges no names: the earlier folder steps aside under
      // a build folder's name, the new one takes its name, and for that
      // moment there is no site.
      const std::string aside = build_name(leaf_);
      if (!rename_folder_to_free_name(parent, leaf_, aside)) {
        why = host_reason(errno);
        move_back();
        return Published::Failed;
      }
      if (!rename_folder_to_free_name(parent, hidden_, leaf_)) {
        why = host_reason(errno);
        rename_folder_to_free_name(parent, aside, leaf_);
        move_back();
        return Published::Failed;
      }
      hidden_ = aside;
      exchanged = true;
    }
  }
  if (!exchanged) {
    if (!rename_folder_to_free_name(parent, hidden_, leaf_)) {
      if (errno == EEXIST) return Published::Taken;
      why = host_reason(errno);
      return Published::Failed;
    }
    close();
    return Published::Yes;
  }
  // The earlier folder, under the build folder's name now, goes with its
  // pages; anything else keeps it.
  const int old = fd_of(site_);
  ::flock(old, LOCK_EX | LOCK_NB);
  remove_files(old, earlier);
  if (!remove_empty_folder(parent, hidden_, old)) note = hidden_;
  hidden_.clear();  // published: nothing to remove on the way out
  close();
  return Published::Yes;
}

void FileFolder::discard() {
  if (!hidden_.empty() && file_.is_open()) remove_folder(fd_of(parent_), hidden_, fd_of(file_));
  close();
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

// A nameless file in the open folder `dir_fd`, or -1 with errno set.
int open_nameless(int dir_fd) {
#ifdef O_TMPFILE
  // Made with kPageMode less the user's umask.
  return ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kPageMode);
#else
  static_cast<void>(dir_fd);
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// Whether an open that failed so failed for want of nameless files.
bool no_nameless_files(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

}  // namespace

std::string FileFolder::write_whole(const std::string& name, std::string_view bytes) const {
  if (!hidden_.empty()) return write_built(name, bytes);
  // A nameless file, linked in when whole: no file of the name exists
  // before that, and a failed write leaves nothing.
  const int fd = open_nameless(fd_of(file_));
  if (fd >= 0) {
    std::string why = write_all(fd, bytes);
    if (why.empty()) why = link_or_replace(file_of(fd), name);
    // The bytes are in the host's cache by now; a failing close loses none.
    ::close(fd);
    return why;
  }
  if (!no_nameless_files(errno)) return host_reason(errno);
  return write_named(name, bytes);
}

std::string FileFolder::write_built(const std::string& name, std::string_view bytes) const {
  // Nobody else can make a name in the build folder, and each of its files
  // is written once: a name made already is the empty file make_name()
  // made, opened without taking the folder from its maker; any other name
  // is made here. A link or a file that is not that one is never written.
  // The maker may make the name between a look and a making: then it is
  // looked at once more.
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = ::openat(fd_of(file_), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
          st.st_size != 0) {
        ::close(fd);
        return "was made by someone else";
      }
    } else if (errno == ENOENT) {
      fd = ::openat(fd_of(file_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPageMode);
      if (fd < 0 && errno != EEXIST) break;
    } else {
      break;
    }
  }
  if (fd < 0) return errno == ELOOP ? "was made by someone else" : host_reason(errno);
  const std::string why = write_all(fd, bytes);
  // The bytes are in the host's cache by now; a failing close loses none.
  ::close(fd);
  return why;
}

std::string FileFolder::create(const std::string& name, FolderFile& file) const {
  close_native(file.file_);
  file.folder_ = this;
  file.name_ = name;
  file.temporary_.clear();
  file.named_ = false;
  int fd = -1;
  if (!hidden_.empty()) {
    fd = ::openat(fd_of(file_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPageMode);
    file.named_ = true;
  } else {
    fd = open_nameless(fd_of(file_));
    if (fd < 0 && no_nameless_files(errno)) {
      for (int attempt = 0; attempt < kLinkAttempts; ++attempt) {
        file.temporary_ = temporary_name(name);
        fd = ::openat(fd_of(file_), file.temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      kPageMode);
        if (fd >= 0 || errno != EEXIST) break;
      }
      if (fd < 0) file.temporary_.clear();
    }
  }
  if (fd < 0) return host_reason(errno);
  file.file_ = file_of(fd);
  return {};
}

FolderFile::~FolderFile() {
  close_native(file_);
  if (!temporary_.empty() && folder_ != nullptr) ::unlinkat(fd_of(folder_->file_), temporary_.c_str(), 0);
}

std::string FolderFile::write(std::string_view bytes) {
  if (!file_.is_open()) return host_reason(EBADF);
  return write_all(fd_of(file_), bytes);
}

std::string FolderFile::commit() {
  if (!file_.is_open()) return host_reason(EBADF);
  std::string why;
  if (!named_) {
    if (temporary_.empty()) {
      why = folder_->link_or_replace(file_, name_);
    } else if (::renameat(fd_of(folder_->file_), temporary_.c_str(), fd_of(folder_->file_), name_.c_str()) == 0) {
      temporary_.clear();
    } else {
      why = host_reason(errno);
    }
  }
  close_native(file_);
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
    const int fd =
        ::openat(fd_of(file_), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPageMode);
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
