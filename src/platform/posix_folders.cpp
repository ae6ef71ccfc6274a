#include "platform/posix_folders.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>
#include <vector>

namespace rivuvu::platform::posix {
namespace {

#ifdef O_PATH
// A folder opened only to be walked from and named in *at calls: the right
// to read its entries is not needed, as a walk by path needs none.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
// The most links followed in one walk, as many as the kernel follows.
constexpr int kMostLinks = 40;
// How often a component is looked at again when it changed between the
// look and the open: only a race with another process changes it.
constexpr int kMostRetries = 8;

// Puts the components of a host path in front of `rest`, in order; empty
// components and "." name nothing.
void push_components(std::string_view path, std::deque<std::string>& rest) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
  rest.insert(rest.begin(), parts.begin(), parts.end());
}

// The target of the link `name` in the open folder `fd`; empty when it
// cannot be read.
std::string link_target(int fd, const char* name, const struct stat& link) {
  std::string target(static_cast<size_t>(link.st_size) + 1, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(fd, name, target.data(), target.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);  // the link changed and grew meanwhile
  }
}

// Closes the folder `fd` and gives `next` in its place.
int step_to(int fd, int next) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return next;
}

int fail_with(int fd, int error) {
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

bool link_is_trusted(const struct stat& folder, const struct stat& link) {
  const bool others_write = (folder.st_mode & (S_ISVTX | S_IWOTH)) != 0;
  return !others_write || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

int open_folder(const std::string& host_folder) {
  std::deque<std::string> rest;
  push_components(host_folder, rest);
  int fd = ::open(!host_folder.empty() && host_folder[0] == '/' ? "/" : ".", kFolderFlags);
  int links = 0, retries = 0;
  while (fd >= 0 && !rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    if (part == "..") {
      fd = step_to(fd, ::openat(fd, "..", kFolderFlags));
      continue;
    }
    struct stat seen;
    if (::fstatat(fd, part.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return fail_with(fd, errno);
    if (S_ISLNK(seen.st_mode)) {
      struct stat folder;
      if (::fstat(fd, &folder) != 0) return fail_with(fd, errno);
      if (!link_is_trusted(folder, seen)) return fail_with(fd, EACCES);
      if (++links > kMostLinks) return fail_with(fd, ELOOP);
      const std::string target = link_target(fd, part.c_str(), seen);
      if (target.empty()) return fail_with(fd, ENOENT);
      push_components(target, rest);
      if (target[0] == '/') fd = step_to(fd, ::open("/", kFolderFlags));
      continue;
    }
    if (!S_ISDIR(seen.st_mode)) return fail_with(fd, ENOTDIR);
    const int next = ::openat(fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
    if (next < 0 && errno != ELOOP && errno != ENOTDIR && errno != ENOENT) return fail_with(fd, errno);
    struct stat opened;
    const bool same = next >= 0 && ::fstat(next, &opened) == 0 && S_ISDIR(opened.st_mode) &&
                      opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino;
    if (!same) {
      // Replaced between the look and the open: looked at once more.
      if (next >= 0) ::close(next);
      if (++retries > kMostRetries) return fail_with(fd, EAGAIN);
      rest.push_front(part);
      continue;
    }
    fd = step_to(fd, next);
  }
  return fd;
}

int open_parent(const std::string& host_path, std::string& leaf) {
  const size_t slash = host_path.rfind('/');
  const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return -1;
  }
  const std::string folder =
      slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : host_path.substr(0, slash);
  const int fd = open_folder(folder);
  if (fd >= 0) leaf = name;
  return fd;
}

bool move_to_free_name_at(int folder, const std::string& from, const std::string& to, bool& taken) {
  taken = false;
#ifdef RENAME_NOREPLACE
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) {
    taken = true;
    return false;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // A second name fails where the name is taken; the first then goes.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
    ::unlinkat(folder, from.c_str(), 0);
    return true;
  }
  taken = errno == EEXIST;
  return false;
}

}  // namespace rivuvu::platform::posix
