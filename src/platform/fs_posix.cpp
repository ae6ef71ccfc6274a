#include "platform/fs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/posix_rules.h"

namespace rivuvu::platform {
namespace {

bool exists_as_written(const std::string& host) {
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0;
}

// What a folder holds under a name compared ignoring ASCII case.
struct CaseMatch {
  std::optional<std::string> entry;  // the one entry that matches
  bool several = false;              // more than one entry matches
};

CaseMatch find_entry_ignoring_case(const std::string& folder, const std::string& component) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  CaseMatch match;
  while (struct dirent* entry = ::readdir(dir)) {
    if (!ascii_case_equal(entry->d_name, component)) continue;
    if (match.entry) {
      match.entry.reset();
      match.several = true;
      break;
    }
    match.entry = entry->d_name;
  }
  ::closedir(dir);
  return match;
}

std::string join(const std::string& folder, const std::string& leaf) {
  if (folder.empty()) return leaf;
  if (folder.back() == '/') return folder + leaf;
  return folder + "/" + leaf;
}

// Replaces each component that does not exist as written by the one entry
// that matches it ignoring case; stops at the first component with no
// match. Nothing when a component matches several entries: which one the
// user meant cannot be told.
std::optional<std::string> resolve_case(const std::string& path) {
  if (path.empty() || exists_as_written(path)) return path;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  std::string resolved = path[0] == '/' ? "/" : "";
  size_t i = 0;
  for (; i < parts.size(); ++i) {
    std::string candidate = join(resolved, parts[i]);
    if (exists_as_written(candidate)) {
      resolved = candidate;
      continue;
    }
    CaseMatch match = find_entry_ignoring_case(resolved, parts[i]);
    if (match.several) return std::nullopt;
    if (!match.entry) break;
    resolved = join(resolved, *match.entry);
  }
  for (; i < parts.size(); ++i) resolved = join(resolved, parts[i]);
  if (path.back() == '/' && resolved.back() != '/') resolved.push_back('/');
  return resolved;
}

}  // namespace

std::optional<std::string> find_host_name(const std::string& name) {
  return resolve_case(posix_name_of(name));
}

std::string host_name(const std::string& name) {
  std::string mapped = posix_name_of(name);
  if (auto found = resolve_case(mapped)) return *found;
  return mapped;
}

bool path_exists(const std::string& name) {
  auto host = find_host_name(name);
  struct stat st;
  return host && ::stat(host->c_str(), &st) == 0;
}

bool name_is_ambiguous(const std::string& name) { return !find_host_name(name); }

bool remove_file(const std::string& name) {
  if (name.empty()) return false;
  auto host = find_host_name(name);
  struct stat st;
  if (!host || ::lstat(host->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(host->c_str()) == 0;
}

bool change_directory(const std::string& name) {
  if (name.empty()) return false;
  auto host = find_host_name(name);
  return host && ::chdir(host->c_str()) == 0;
}

bool select_drive(char) { return true; }

OwnFile own_file_state(const std::string& name) {
  auto host = find_host_name(name);
  if (!host) return OwnFile::Other;
  struct stat st;
  if (::lstat(host->c_str(), &st) != 0) return errno == ENOENT ? OwnFile::Missing : OwnFile::Other;
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() ? OwnFile::Own : OwnFile::Other;
}

std::string current_directory() {
  std::vector<char> buf(PATH_MAX + 1);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  return program_name_from_host(buf.data());
}

std::string executable_path(const char* argv0) {
  std::string exe;
  std::vector<char> buf(PATH_MAX + 1);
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
