// The memory host's file system calls: the POSIX host's name rules over the
// tree in memory.
#include "platform/fs.h"

#include <cerrno>
#include <string_view>

#include "platform/memory_host.h"
#include "platform/memory_state.h"
#include "platform/posix_rules.h"

namespace rivuvu::platform {
namespace {

using memory::Found;
using memory::Lock;
using memory::state;

bool exists_as_written(const std::string& host) { return state().lookup(host) != nullptr; }

// What a folder holds under a name compared ignoring ASCII case.
struct CaseMatch {
  std::optional<std::string> entry;  // the one entry that matches
  bool several = false;              // more than one entry matches
};

CaseMatch find_entry_ignoring_case(const std::string& folder, std::string_view component) {
  static const std::string current = ".";
  const memory::NodePtr dir = state().lookup(folder.empty() ? current : folder);
  if (!dir || !dir->folder) return {};
  CaseMatch match;
  for (const auto& [name, node] : dir->entries) {
    if (!ascii_case_equal(name, component)) continue;
    if (match.entry) {
      match.entry.reset();
      match.several = true;
      break;
    }
    match.entry = name;
  }
  return match;
}

// Appends a component to a path: after a '/' unless the path is empty or
// ends with one.
void append_component(std::string& path, std::string_view leaf) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(leaf);
}

// As on the POSIX host: each component that does not exist as written is
// replaced by the one entry that matches it ignoring case, up to the first
// component with no match; nothing when one matches several entries.
std::optional<std::string> resolve_case(const std::string& path) {
  Lock lock;
  if (path.empty() || exists_as_written(path)) return path;
  std::string resolved = path[0] == '/' ? "/" : "";
  std::string candidate;
  bool matching = true;  // no component so far was left without a match
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string_view part(path.data() + start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    if (matching) {
      candidate = resolved;
      append_component(candidate, part);
      if (exists_as_written(candidate)) {
        resolved.swap(candidate);
        continue;
      }
      const CaseMatch match = find_entry_ignoring_case(resolved, part);
      if (match.several) return std::nullopt;
      if (match.entry) {
        append_component(resolved, *match.entry);
        continue;
      }
      matching = false;
    }
    append_component(resolved, part);
  }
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
  Lock lock;
  return host && exists_as_written(*host);
}

bool name_is_ambiguous(const std::string& name) { return !find_host_name(name); }

bool remove_file(const std::string& name) {
  if (name.empty()) return false;
  auto host = find_host_name(name);
  Lock lock;
  return host && state().unlink(*host);
}

bool change_directory(const std::string& name) {
  if (name.empty()) return false;
  auto host = find_host_name(name);
  Lock lock;
  return host && state().enter(state().find(*host));
}

OwnFile own_file_state(const std::string& name) {
  auto host = find_host_name(name);
  if (!host) return OwnFile::Other;
  Lock lock;
  const Found found = state().find(*host);
  if (!found.node) return found.error == ENOENT ? OwnFile::Missing : OwnFile::Other;
  // Every file of the memory host is the user's own; there are no links.
  return found.node->folder ? OwnFile::Other : OwnFile::Own;
}

// The memory host has no drives, as POSIX has none.
bool select_drive(char) { return true; }

std::string current_directory() {
  Lock lock;
  return program_name_from_host(state().cwd_path());
}

std::string executable_path(const char*) { return std::string(memory_host::kExecutable); }

}  // namespace rivuvu::platform
