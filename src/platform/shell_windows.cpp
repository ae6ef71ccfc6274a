// Tools on Windows run through cmd.exe /c, as a DOS program's did through
// COMMAND.COM, with the command line turned from CP932 into UTF-16.
#include "platform/shell.h"

#include <vector>

#include "platform/windows_host.h"

namespace rivuvu::platform {
namespace {

// The command interpreter: %ComSpec% when it is set, else the system's own.
std::wstring command_interpreter() {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  DWORD n = ::GetEnvironmentVariableW(L"ComSpec", buf.data(), static_cast<DWORD>(buf.size()));
  if (n > 0 && n < buf.size()) return std::wstring(buf.data(), n);
  n = ::GetSystemDirectoryW(buf.data(), static_cast<DWORD>(buf.size()));
  if (n > 0 && n < buf.size()) return std::wstring(buf.data(), n) + L"\\cmd.exe";
  return L"cmd.exe";
}

}  // namespace

void run_shell_command(const std::string& command) {
  std::wstring wide;
  if (auto w = windows::to_wide(command, windows::kCp932))
    wide = std::move(*w);
  else
    wide = windows::wide_name(command);
  // /d: no AutoRun commands of the registry; /v:off: no delayed expansion,
  // so '!' is an ordinary character; /s /c "...": the outer quotes are
  // taken off and the rest runs as written.
  const std::wstring interpreter = command_interpreter();
  std::wstring line = L"\"" + interpreter + L"\" /d /v:off /s /c \"" + wide + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
    return;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

// In double quotes cmd takes & | < > ^ ( ) and blanks as they are; only '%'
// (expanded even there) and '"' (which ends the quotes) are left. Each of
// them closes the quotes, comes escaped by '^' and reopens them: cmd hands
// the tool "a"%"b" for a%b, which its command line parser reads as one word
// a%b. A '%' so escaped never forms a variable name that is set ("b"^ is
// none). The backslashes before a quote are doubled, so that the tool's
// parser keeps them as backslashes.
std::string quote_for_shell(const std::string& argument) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  auto close_quotes = [&] {
    quoted.append(backslashes, '\\');
    quoted.push_back('"');
  };
  for (char c : argument) {
    if (c == '%' || c == '"') {
      close_quotes();
      quoted.push_back('^');
      quoted.push_back(c);
      quoted.push_back('"');
      backslashes = 0;
      continue;
    }
    quoted.push_back(c);
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  close_quotes();
  return quoted;
}

}  // namespace rivuvu::platform
