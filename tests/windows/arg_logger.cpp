// A stand-in tool for the Windows tests that is a program, not a batch
// file: it appends to the file named by its first argument one line with
// every other argument in brackets (UTF-8), and "found" when a single one
// names an existing file. Its arguments come from the C library's parser,
// as any program's do.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* wide) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!args || count < 2) return 2;
  std::string line = "run";
  for (int i = 2; i < count; ++i) line += " [" + utf8(args[i]) + "]";
  if (count == 3 && ::GetFileAttributesW(args[2]) != INVALID_FILE_ATTRIBUTES) line += " found";
  line += "\n";
  HANDLE log = ::CreateFileW(args[1], FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 1;
  DWORD n = 0;
  ::WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
  ::CloseHandle(log);
  return 0;
}
