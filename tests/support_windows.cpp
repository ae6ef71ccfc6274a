// The test helpers on Windows (support.cpp's twin): folders and files by
// their UTF-8 names through the wide API, and the real rivuvu.exe run with
// CreateProcessW, pipes and an environment block of its own.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/encoding.h"
#include "platform/windows_host.h"
#include "support.h"

namespace rivuvu::test {
namespace {

using platform::windows::utf8_name;
using platform::windows::wide_name;

std::filesystem::path fs_path(const std::string& utf8) { return std::filesystem::path(wide_name(utf8)); }

// Handles closed when the object goes.
struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  void close() {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
  }
};

void read_all(HANDLE from, std::string* into) {
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(from, buf, sizeof buf, &n, nullptr) && n > 0) into->append(buf, n);
}

// The names that a Windows program needs in even the cleanest environment.
constexpr const wchar_t* kSystemVariables[] = {L"SystemRoot", L"windir", L"ComSpec", L"SystemDrive",
                                               L"TEMP", L"TMP", L"PATHEXT", L"WINEPREFIX"};

std::wstring environment_variable(const wchar_t* name) {
  std::vector<wchar_t> buf(32768);
  const DWORD n = ::GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
  return n > 0 && n < buf.size() ? std::wstring(buf.data(), n) : std::wstring();
}

std::wstring upper(std::wstring s) {
  for (wchar_t& c : s)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return s;
}

// A command-line word as CommandLineToArgvW and the C library read it back.
std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') quoted.append(backslashes * 2 + 1, L'\\');
    else quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

}  // namespace

const std::string kNoSuchFile = platform::windows::error_text(ERROR_FILE_NOT_FOUND);

TempDir::TempDir() {
  std::random_device seed;
  const std::string base = utf8_name(std::filesystem::temp_directory_path().wstring());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base;
    if (name.back() != '\\' && name.back() != '/') name.push_back('\\');
    // mingw's random_device may give every process the same numbers: the
    // process id keeps test binaries that run at once out of each other's
    // folders, and of a folder that one of them has just removed.
    name += "rivuvu-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(seed() % 100000000u);
    if (::CreateDirectoryW(wide_name(name).c_str(), nullptr)) {
      path_ = name;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may make files or folders read-only; their rights come back first.
  for (auto it = std::filesystem::recursive_directory_iterator(fs_path(path_), ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove_all(fs_path(path_), ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  Handle h(::CreateFileW(wide_name(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD n = 0;
  if (h.h == INVALID_HANDLE_VALUE ||
      (!bytes.empty() && (!::WriteFile(h.h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) ||
                          n != bytes.size())))
    throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  Handle h(::CreateFileW(wide_name(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.h == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  read_all(h.h, &bytes);
  return bytes;
}

bool file_exists(const std::string& path) {
  return ::GetFileAttributesW(wide_name(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(fs_path(path)))
    names.push_back(utf8_name(e.path().filename().wstring()));
  std::sort(names.begin(), names.end());
  return names;
}

ScopedCwd::ScopedCwd(const std::string& dir) {
  std::vector<wchar_t> buf(32768);
  const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
  saved_ = utf8_name(std::wstring_view(buf.data(), n));
  if (!::SetCurrentDirectoryW(wide_name(dir).c_str())) throw std::runtime_error("chdir " + dir);
}

ScopedCwd::~ScopedCwd() { ::SetCurrentDirectoryW(wide_name(saved_).c_str()); }

RunResult run_rivuvu(const std::vector<std::string>& args, const RunOptions& opts) {
  // No limit on a file's size can be set for one process on Windows: the
  // tests that need one use a small drive instead (full_disk_test).
  if (opts.file_size_limit > 0) throw std::runtime_error("file_size_limit has no Windows counterpart");
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  if (!::CreatePipe(&in_read, &in_write, &inherit, 0) || !::CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !::CreatePipe(&err_read, &err_write, &inherit, 0))
    throw std::runtime_error("pipe");
  Handle in_r(in_read), in_w(in_write), out_r(out_read), out_w(out_write), err_r(err_read), err_w(err_write);
  // The parent's ends are not inherited.
  for (HANDLE h : {in_write, out_read, err_read}) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);

  const std::string binary = opts.binary.empty() ? std::string(RIVUVU_BINARY) : opts.binary;
  std::wstring command = quote_argument(wide_name(binary));
  for (const std::string& a : args) command += L" " + quote_argument(wide_name(a));

  // A clean environment, as on POSIX, but with what Windows itself needs.
  std::vector<std::pair<std::wstring, std::wstring>> env = {{L"LC_ALL", L"C"}};
  for (const wchar_t* name : kSystemVariables)
    if (std::wstring value = environment_variable(name); !value.empty()) env.emplace_back(name, value);
  env.emplace_back(L"PATH", environment_variable(L"SystemRoot") + L"\\system32;" + environment_variable(L"SystemRoot"));
  for (const auto& [k, v] : opts.env) {
    const std::wstring key = wide_name(k);
    std::erase_if(env, [&](const auto& e) { return upper(e.first) == upper(key); });
    env.emplace_back(key, wide_name(v));
  }
  std::sort(env.begin(), env.end(), [](const auto& a, const auto& b) { return upper(a.first) < upper(b.first); });
  std::wstring block;
  for (const auto& [k, v] : env) block += k + L"=" + v + L'\0';
  block.push_back(L'\0');

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process = {};
  const std::wstring cwd = opts.cwd.empty() ? std::wstring() : wide_name(opts.cwd);
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &process)) {
    RunResult failed;
    failed.status = 127;
    failed.err = "CreateProcessW failed: " + platform::windows::last_error_text();
    return failed;
  }
  Handle process_handle(process.hProcess), thread_handle(process.hThread);
  in_r.close();
  out_w.close();
  err_w.close();
  RunResult result;
  std::thread out_reader(read_all, out_read, &result.out);
  std::thread err_reader(read_all, err_read, &result.err);
  // Standard input is small: written whole, then closed (end of input).
  if (!opts.stdin_bytes.empty()) {
    DWORD n = 0;
    ::WriteFile(in_write, opts.stdin_bytes.data(), static_cast<DWORD>(opts.stdin_bytes.size()), &n, nullptr);
  }
  in_w.close();
  const DWORD millis = static_cast<DWORD>(opts.timeout_seconds) * 1000;
  if (::WaitForSingleObject(process.hProcess, millis) == WAIT_TIMEOUT) {
    ::TerminateProcess(process.hProcess, 128 + 9);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  out_reader.join();
  err_reader.join();
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  result.status = static_cast<int>(code);
  // Redirected, the program's messages are CP932 bytes on Windows; the
  // tests read them as UTF-8, as a POSIX run in the C locale writes them,
  // unless they asked for a Shift-JIS locale.
  const auto locale = opts.env.find("LC_ALL");
  const bool keeps_cp932 = locale != opts.env.end() && locale->second.find("SJIS") != std::string::npos;
  if (!keeps_cp932) {
    platform::Cp932ToUtf8Stream stream;
    result.err = stream.feed(result.err) + stream.flush();
  }
  return result;
}

std::string copy_binary_to(const std::string& dir, const std::string& name) {
  // Windows runs a program by a name with its extension.
  std::string target = dir + "\\" + name;
  if (name.find('.') == std::string::npos) target += ".exe";
  if (!::CopyFileW(wide_name(RIVUVU_BINARY).c_str(), wide_name(target).c_str(), FALSE))
    throw std::runtime_error("cannot copy the program to " + target);
  return target;
}

}  // namespace rivuvu::test
