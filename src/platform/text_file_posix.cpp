// The host part of the text writer on POSIX hosts: replacement files made
// beside their destination, in its folder held open, and locked; scratch
// files; and the lock file of a folder while outputs replace their files.
#include "platform/text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/fs.h"
#include "platform/host_file.h"
#include "platform/posix_file.h"
#include "platform/posix_folders.h"

namespace rivuvu::platform {
namespace {

// How long a run waits quietly for a lock that another run holds before it
// says so, and how often it tries the lock meanwhile.
constexpr auto kQuietWait = std::chrono::seconds(1);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

// Waits for an exclusive lock on the open file; `on_wait` is called once
// the wait has lasted kQuietWait.
bool lock_exclusive(int fd, const WaitNotice& on_wait = {}) {
  const auto told_after = std::chrono::steady_clock::now() + kQuietWait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= told_after) break;
    std::this_thread::sleep_for(kLockRetry);
  }
  if (on_wait) on_wait();
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the name in the open folder still leads (without following a
// link) to the open file `fd`.
bool name_leads_to(int folder, const std::string& name, int fd) {
  struct stat by_name, by_fd;
  return ::fstatat(folder, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &by_fd) == 0 &&
         same_file(by_name, by_fd);
}

// How many letters end a temporary name, after the writer's process id.
constexpr size_t kTempSuffixLength = 6;

// How the temporary names of the destination `leaf` begin:
// ".LEAF.PID.XXXXXX", for the writer with process id PID.
std::string temp_prefix(const std::string& leaf) { return "." + leaf + "."; }

// The process id of a temporary file of the destination `leaf` from its
// name, or 0 for a name that is not one.
long temp_owner_pid(const std::string& entry, const std::string& leaf) {
  const std::string prefix = temp_prefix(leaf);
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return 0;
  std::string_view rest = std::string_view(entry).substr(prefix.size());
  const size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos || rest.size() - dot - 1 != kTempSuffixLength) return 0;
  long pid = 0;
  for (char c : rest.substr(0, dot)) {
    if (c < '0' || c > '9' || pid > 1L << 40) return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : rest.substr(dot + 1))
    if (c == '.' || c == '/') return 0;
  return pid;
}

// Removes the temporary files of the destination that a killed writer left
// in the open folder: regular files of this user whose process is gone and
// that no writer holds locked. A writer is alive from creating its file to
// locking it, and holds the lock from then until the file is renamed or
// removed, so a file that a running writer writes is never taken.
void remove_stale_temporaries(int folder, const std::string& leaf) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  std::vector<std::string> stale;
  while (struct dirent* entry = ::readdir(dir)) {
    const long pid = temp_owner_pid(entry->d_name, leaf);
    if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && name_leads_to(folder, name, fd))
      ::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
  }
}

// A new temporary file of the destination `leaf` in the open folder, made
// exclusively and readable by this user alone; its name in `name`.
int create_temporary(int folder, const std::string& leaf, std::string& name) {
  const std::string prefix = temp_prefix(leaf) + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < host::kTemporaryNameAttempts; ++attempt) {
    const std::string letters = host::temporary_name_letters();
    name = prefix + letters.substr(letters.size() - kTempSuffixLength);
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The rights a plain create would give a new file.
mode_t rights_from_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The lock file of this user in a folder, which only this user can open.
std::string lock_file_name() { return ".rivuvu-" + std::to_string(::geteuid()) + ".lock"; }

// A file of a fixed name that is looked for again when it was removed
// while this run waited for its lock: only its holder removes it.
constexpr int kLockedFileTries = 1000;

// True for a file of a fixed name that this run may lock: a regular file of
// this user with one link, or with none when its holder has just removed
// it (the name is then looked for again once the lock is had).
bool may_lock(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink <= 1;
}

// True when the locked file is still named, by one name alone.
bool still_single(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && posix::is_own_single_file(st, ::geteuid());
}

}  // namespace

bool TextWriter::open_replacement() {
  const int folder = posix::open_parent(host_target_, target_leaf_);
  if (folder < 0) return false;
  folder_ = file_of(folder);
  struct stat st;
  const bool exists = ::fstatat(folder, target_leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  // A link is replaced, not followed; another user's link in a folder that
  // others write is theirs to keep.
  struct stat here;
  if (exists && S_ISLNK(st.st_mode) && (::fstat(folder, &here) != 0 || !posix::link_is_trusted(here, st)))
    return false;
  remove_stale_temporaries(folder, target_leaf_);
  file_ = file_of(create_temporary(folder, target_leaf_, host_temp_));
  if (!file_.is_open()) {
    host_temp_.clear();
    return false;
  }
  // Nobody else knows the file yet, so the lock is taken at once; it tells
  // a later run that the file is still being written. It is held through a
  // copy of the descriptor, which stays open after finish() has closed the
  // file, until the rename.
  lock_file_ = file_of(::fcntl(fd_of(file_), F_DUPFD_CLOEXEC, 0));
  if (!lock_file_.is_open() || !lock_exclusive(fd_of(lock_file_))) {
    discard();
    return false;
  }
  // The finished file gets the rights that a plain create would give it,
  // or those of the user's own file that it replaces; never those of a
  // file that a link or a second name leads to, nor set-id bits.
  constexpr mode_t kRights = 0777;
  const bool own_earlier = exists && posix::is_own_single_file(st, ::geteuid());
  ::fchmod(fd_of(file_), own_earlier ? st.st_mode & kRights : rights_from_umask());
  return true;
}

bool TextWriter::rename_temporary() {
  if (mode_ == Mode::New) return posix::move_to_free_name_at(fd_of(folder_), host_temp_, target_leaf_, name_taken_);
  return ::renameat(fd_of(folder_), host_temp_.c_str(), fd_of(folder_), target_leaf_.c_str()) == 0;
}

void TextWriter::remove_temporary() { ::unlinkat(fd_of(folder_), host_temp_.c_str(), 0); }

bool TextWriter::open_scratch(const WaitNotice& on_wait) {
  const int folder = posix::open_parent(host_target_, target_leaf_);
  if (folder < 0) return false;
  folder_ = file_of(folder);
  bool told = false;
  const WaitNotice tell_once = [&] {
    if (!told && on_wait) on_wait();
    told = true;
  };
  // The run that holds the file removes it when done: the name is opened
  // again until the file locked is still the one the name leads to.
  for (int i = 0; i < kLockedFileTries; ++i) {
    const int fd = ::openat(folder, target_leaf_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Nothing is written to another user's file, nor through a second name
    // of a file.
    if (!may_lock(fd) || !lock_exclusive(fd, tell_once)) {
      ::close(fd);
      return false;
    }
    if (!name_leads_to(folder, target_leaf_, fd)) {
      ::close(fd);
      continue;
    }
    if (!still_single(fd) || ::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return false;
    }
    file_ = file_of(fd);
    return true;
  }
  return false;
}

void TextWriter::remove_scratch() {
  // Removed while still locked, and only while the name still leads to it,
  // so that no other run's file of that name goes.
  if (name_leads_to(fd_of(folder_), target_leaf_, fd_of(scratch_file_)))
    ::unlinkat(fd_of(folder_), target_leaf_.c_str(), 0);
  ::close(fd_of(scratch_file_));
}

PublishLock::PublishLock(const std::string& name, const WaitNotice& on_wait) {
  auto host = find_host_name(name);
  if (!host) return;
  std::string leaf;
  const int folder = posix::open_parent(*host, leaf);
  if (folder < 0) return;
  const std::string lock_name = lock_file_name();
  bool told = false;
  const WaitNotice tell_once = [&] {
    if (!told && on_wait) on_wait();
    told = true;
  };
  // Each holder removes the file while it holds the lock, so a run that
  // got the lock of a file no longer named makes the next one.
  for (int i = 0; i < kLockedFileTries; ++i) {
    const int fd = ::openat(folder, lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) break;
    // Another user's file of that name, or one that others may open, is
    // never locked, so no other user can make this run wait; the run then
    // goes on without the lock.
    struct stat st;
    if (!may_lock(fd) || ::fstat(fd, &st) != 0 || (st.st_mode & 077) != 0 || !lock_exclusive(fd, tell_once)) {
      ::close(fd);
      break;
    }
    if (!name_leads_to(folder, lock_name, fd) || !still_single(fd)) {
      ::close(fd);
      continue;
    }
    file_ = file_of(fd);
    folder_ = file_of(folder);
    return;
  }
  ::close(folder);
}

PublishLock::~PublishLock() {
  if (!file_.is_open()) return;
  const std::string lock_name = lock_file_name();
  if (name_leads_to(fd_of(folder_), lock_name, fd_of(file_))) ::unlinkat(fd_of(folder_), lock_name.c_str(), 0);
  ::close(fd_of(file_));
  ::close(fd_of(folder_));
}

}  // namespace rivuvu::platform
