// The file system on Windows: it already ignores case and knows drives and
// backslashes, so a program name needs only its CP932 turned into the
// host's UTF-8 (and that into UTF-16 at each call of the wide API).
#include "platform/fs.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <vector>

#include "platform/encoding.h"
#include "platform/windows_host.h"

#include <shellapi.h>  // after windows.h, which it needs

namespace rivuvu::platform {
namespace {

using windows::utf8_name;
using windows::wide_name;

// The name with every '/' that is a separator made '\' and transcoded. A
// 0x2F or 0x5C that is the second byte of a double-byte character stays.
std::string mapped_name(const std::string& name) {
  std::string s;
  s.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (is_lead_byte(c) && i + 1 < name.size()) {
      s.push_back(name[i]);
      s.push_back(name[++i]);
      continue;
    }
    s.push_back(c == '/' ? '\\' : static_cast<char>(c));
  }
  if (auto utf8 = cp932_to_utf8(s)) s = std::move(*utf8);
  return s;
}

DWORD attributes_of(const std::string& host) { return ::GetFileAttributesW(wide_name(host).c_str()); }

}  // namespace

std::optional<std::string> find_host_name(const std::string& name) { return mapped_name(name); }

std::string host_name(const std::string& name) { return mapped_name(name); }

// The file system matches names ignoring case itself: one entry at most.
bool name_is_ambiguous(const std::string&) { return false; }

OwnFile own_file_state(const std::string& name) {
  const DWORD attributes = attributes_of(mapped_name(name));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? OwnFile::Missing
                                                                          : OwnFile::Other;
  }
  // A link (a reparse point), a folder or a device is not a file of the
  // program's own.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
    return OwnFile::Other;
  return OwnFile::Own;
}

bool path_exists(const std::string& name) { return attributes_of(mapped_name(name)) != INVALID_FILE_ATTRIBUTES; }

bool remove_file(const std::string& name) {
  if (name.empty()) return false;
  const std::string host = mapped_name(name);
  const DWORD attributes = attributes_of(host);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  return ::DeleteFileW(wide_name(host).c_str()) != 0;
}

bool change_directory(const std::string& name) {
  if (name.empty()) return false;
  return ::SetCurrentDirectoryW(wide_name(mapped_name(name)).c_str()) != 0;
}

bool select_drive(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return false;
  // "B:" is drive B's own current directory, as a DOS drive change keeps it.
  const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', L'\0'};
  return ::SetCurrentDirectoryW(drive) != 0;
}

std::string program_name_from_host(const std::string& host) {
  if (auto sjis_name = utf8_to_cp932(host)) return *sjis_name;
  return host;
}

std::string current_directory() {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return {};
    if (n < buf.size()) return program_name_from_host(utf8_name(std::wstring_view(buf.data(), n)));
    buf.resize(n + 1);
  }
}

std::string executable_path(const char* argv0) {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return argv0 ? argv0 : "";
    if (n < buf.size()) return utf8_name(std::wstring_view(buf.data(), n));
    if (buf.size() > (1u << 16)) return argv0 ? argv0 : "";
    buf.resize(buf.size() * 2);
  }
}

// The zip unpacks the README beside rivuvu.exe.
std::string readme_path(const std::string& executable) {
  const size_t separator = executable.find_last_of("\\/");
  return (separator == std::string::npos ? std::string() : executable.substr(0, separator + 1)) +
         "README.md";
}

std::string settings_file_name(const char* argv0) {
  std::string exe = executable_path(argv0);
  const size_t separator = exe.find_last_of("\\/");
  const size_t leaf = separator == std::string::npos ? 0 : separator + 1;
  const size_t dot = exe.rfind('.');
  if (dot != std::string::npos && dot > leaf) exe.erase(dot);
  exe += ".DEF";
  return program_name_from_host(exe);
}

// Windows has no such signal: a write past a quota fails by itself.
void make_oversized_writes_fail() {}

std::vector<std::string> host_arguments(int argc, char** argv) {
  // The C library's standard streams write their bytes as they are, as on
  // POSIX: the program writes its own line ends.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 1; i < count; ++i) args.push_back(utf8_name(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace rivuvu::platform
