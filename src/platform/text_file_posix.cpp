// The host part of the text writer on POSIX hosts: replacement files made
// beside their destination and locked, scratch files, and the lock of a
// folder while outputs replace their files.
#include "platform/text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/fs.h"
#include "platform/posix_file.h"

namespace rivuvu::platform {
namespace {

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
    return true;
  }
  return false;
}

void TextWriter::remove_scratch() {
  // Removed while still locked, and only while the name still leads to it,
  // so that no other run's file of that name goes.
  if (name_leads_to(host_target_, fd_of(scratch_file_))) ::unlink(host_target_.c_str());
  ::close(fd_of(scratch_file_));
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
