// Tools on Windows run through cmd.exe /c, as a DOS program's did through
// COMMAND.COM, with the command line turned from CP932 into UTF-16.
#include "platform/shell.h"

#include <vector>

#include "platform/encoding.h"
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
  // /d: no AutoRun commands of the registry; /e:on: the extensions that
  // quote_for_shell needs; /v:off: no delayed expansion, so '!' is an
  // ordinary character; /s /c "...": the outer quotes are taken off and the
  // rest runs as written.
  const std::wstring interpreter = command_interpreter();
  std::wstring line = L"\"" + interpreter + L"\" /d /e:on /v:off /s /c \"" + wide + L"\"";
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
// (expanded even there) and '"' (which would end the quotes) are left.
// Each '%' becomes %%cd:~,% : cmd leaves the first '%' as it is (no
// variable has the empty name) and the rest is an empty part of %CD%, so a
// '%' always comes out alone, as one character, and begins no variable. A
// '"' is doubled, which keeps the quotes open in cmd, in a batch file's %1
// and in a program's command-line parser. The backslashes before the closing
// quote are doubled, so that a parser does not take the quote for a
// character of the name. A batch file gets the name, quotes and all, in %1
// and as it was in %~1; a program gets it as one argument.
std::string quote_for_shell(const std::string& argument) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (size_t i = 0; i < argument.size(); ++i) {
    const char c = argument[i];
    // A 0x5C that is the second byte of a character is no backslash.
    if (is_lead_byte(static_cast<unsigned char>(c)) && i + 1 < argument.size()) {
      quoted.append(argument, i++, 2);
      backslashes = 0;
      continue;
    }
    if (c == '%')
      quoted += "%%cd:~,%";
    else if (c == '"')
      quoted += "\"\"";
    else
      quoted.push_back(c);
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  quoted.append(backslashes, '\\');
  quoted.push_back('"');
  return quoted;
}

}  // namespace rivuvu::platform
