// The POSIX host's rules that need no call to the host, and the pure
// functions of fs.h and shell.h, for the POSIX host and the memory host that
// mirrors it.
#include "platform/posix_rules.h"

#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/shell.h"

namespace rivuvu::platform {
namespace {

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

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

bool is_absolute_name(std::string_view name) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (!name.empty() && separator(name[0])) return true;
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return drive && name.size() >= 3 && separator(name[2]);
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
