/*
 * Looks names up, removes files and changes folders with POSIX calls. A program name first goes
 * through find_host_name, and a name it cannot resolve makes the call fail, or gives
 * OwnFile::Other. Removal and folder changes then work on a folder descriptor from the posix
 * helpers, closed again before returning.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/posix_folders.h"
#include "platform/posix_rules.h"

namespace rivuvu::platform {

namespace host {

bool exists_as_written(const std::string& host_path) {
  struct stat st;
  // lstat looks at a link itself, so a link whose target is gone still counts as there;
  // path_exists uses stat and answers no for it.
  return ::lstat(host_path.c_str(), &st) == 0;
}

CaseMatch find_entry_ignoring_case(const std::string& folder, std::string_view component) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  CaseMatch match;
  while (struct dirent* entry = ::readdir(dir)) {
    if (!ascii_case_equal(entry->d_name, component)) continue;
    if (match.entry) {
      // With README and Readme in one folder, a search for readme ends here with no entry and
      // several set, so the order of readdir never picks a winner.
      match.entry.reset();
      match.several = true;
      break;
    }
    match.entry = entry->d_name;
  }
  ::closedir(dir);
  return match;
}

}  // namespace host

bool path_exists(const std::string& name) {
  auto host = find_host_name(name);
  struct stat st;
  return host && ::stat(host->c_str(), &st) == 0;
}

bool remove_file(const std::string& name) {
  if (name.empty()) return false;
  auto host = find_host_name(name);
  if (!host) return false;
  // Removed in its folder, reached as outputs are: never in a folder that
  // another user's link leads to.
  std::string leaf;
  const int folder = posix::open_parent(*host, leaf);
  if (folder < 0) return false;
  struct stat st;
  const bool removed = ::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
                       ::unlinkat(folder, leaf.c_str(), 0) == 0;
  ::close(folder);
  return removed;
}

bool change_directory(const std::string& name) {
  if (name.empty()) return false;
  auto host = find_host_name(name);
  if (!host) return false;
  // Never into a folder that another user's link leads to.
  const int folder = posix::open_folder(*host);
  if (folder < 0) return false;
  const bool changed = ::fchdir(folder) == 0;
  ::close(folder);
  return changed;
}

bool select_drive(char) { return true; }

OwnFile own_file_state(const std::string& name) {
  auto host = find_host_name(name);
  if (!host) return OwnFile::Other;
  struct stat st;
  if (::lstat(host->c_str(), &st) != 0) return errno == ENOENT ? OwnFile::Missing : OwnFile::Other;
  return posix::is_own_single_file(st, ::geteuid()) ? OwnFile::Own : OwnFile::Other;
}

std::string current_directory() {
  std::vector<char> buf(PATH_MAX + 1);
  // Any failure doubles the buffer, not only one for lack of room; the limit of 1 MiB is what ends
  // the loop when getcwd keeps failing.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  return program_name_from_host(buf.data());
}

// By default this signal ends the process; ignored, a write past the size limit returns an error
// instead.
void make_oversized_writes_fail() { ::signal(SIGXFSZ, SIG_IGN); }

std::string executable_path(const char* argv0) {
  std::string exe;
  std::vector<char> buf(PATH_MAX + 1);
  // readlink adds no terminating zero, so the length comes from n.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n > 0) {
    exe.assign(buf.data(), static_cast<size_t>(n));
  } else if (argv0 != nullptr) {
    char* real = ::realpath(argv0, nullptr);
    exe = real ? real : argv0;
    std::free(real);
  }
  return exe;
}

}  // namespace rivuvu::platform
