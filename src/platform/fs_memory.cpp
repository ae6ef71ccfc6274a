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

}  // namespace

namespace host {

bool exists_as_written(const std::string& host_path) {
  Lock lock;
  return state().lookup(host_path) != nullptr;
}

CaseMatch find_entry_ignoring_case(const std::string& folder, std::string_view component) {
  static const std::string current = ".";
  Lock lock;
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

}  // namespace host

bool path_exists(const std::string& name) {
  auto host = find_host_name(name);
  Lock lock;
  return host && host::exists_as_written(*host);
}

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

// The memory host's writes fail by themselves (fail_writes_after).
void make_oversized_writes_fail() {}

std::string executable_path(const char*) { return std::string(memory_host::kExecutable); }

}  // namespace rivuvu::platform
