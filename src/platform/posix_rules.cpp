// The POSIX host's name rules, for the POSIX host and the memory host that
// mirrors it: the pure functions of fs.h and shell.h, and the lookup that
// ignores case, walked over the two host calls of posix_rules.h.
#include "platform/posix_rules.h"

#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/shell.h"

namespace rivuvu::platform {
bool ascii_case_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

namespace {

// Appends a component to a path: after a '/' unless the path is empty or
// ends with one.
void append_component(std::string& path, std::string_view leaf) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(leaf);
}

// Replaces each component that does not exist as written by the one entry
// that matches it ignoring case; stops at the first component with no
// match. Nothing when a component matches several entries: which one the
// user meant cannot be told.
std::optional<std::string> resolve_case(const std::string& path) {
  using host::exists_as_written;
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
      const host::CaseMatch match = host::find_entry_ignoring_case(resolved, part);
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

bool name_is_ambiguous(const std::string& name) { return !find_host_name(name); }

std::string posix_name_of(const std::string& name) {
  std::string s;
  s.reserve(name.size());
  size_t i = 0;
  // One root: the drive letter of "A:\DOC" names nothing on POSIX.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    i = 2;
  for (; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (is_lead_byte(c) && i + 1 < name.size()) {
      s.push_back(name[i]);
      s.push_back(name[++i]);  // a 0x5C here is half of a character
      continue;
    }
    s.push_back(c == '\\' ? '/' : static_cast<char>(c));
  }
  // An ASCII name is the same in both; most names are, and the copy is
  // then saved.
  if (!is_ascii(s))
    if (auto utf8 = cp932_to_utf8(s)) s = std::move(*utf8);
  return s;
}

std::string program_name_from_host(const std::string& host) {
  if (auto sjis_name = utf8_to_cp932(host)) return *sjis_name;
  return host;
}

namespace {

// Where an installation keeps the README, below its prefix (the folder
// above the executable's bin folder).
constexpr std::string_view kReadmeInPrefix = "/share/doc/rivuvu/README.md";

std::string parent_folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string readme_path(const std::string& executable) {
  return parent_folder(parent_folder(executable)) + std::string(kReadmeInPrefix);
}

std::vector<std::string> host_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string settings_file_name(const char* argv0) {
  std::string exe = executable_path(argv0);
  size_t slash = exe.rfind('/');
  size_t leaf = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = exe.rfind('.');
  // A dot that starts the file name (a hidden file) is no extension.
  if (dot != std::string::npos && dot > leaf) exe.erase(dot);
  exe += ".DEF";
  return program_name_from_host(exe);
}

std::string quote_for_shell(const std::string& argument) {
  std::string quoted = "'";
  for (char c : argument) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted.push_back(c);
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace rivuvu::platform
