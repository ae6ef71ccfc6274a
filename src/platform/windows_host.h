// Helpers that the Windows host files share (included by *_windows.cpp
// only): the program's CP932 text and the host's UTF-8 names as the UTF-16
// of the wide API, and back. On Windows a "host name" is UTF-8, as on POSIX;
// it becomes UTF-16 only at the call of the API, so names in any code page
// work. mingw's C library has no iconv: code page 932 of the system
// (MultiByteToWideChar, WideCharToMultiByte) does the CP932 transcoding.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/native_file.h"

namespace rivuvu::platform::windows {

inline constexpr UINT kCp932 = 932;

// The handle inside a NativeFile (INVALID_HANDLE_VALUE is the closed value).
inline HANDLE handle_of(NativeFile file) { return reinterpret_cast<HANDLE>(file.raw()); }
inline NativeFile file_of(HANDLE h) {
  return h == INVALID_HANDLE_VALUE || h == nullptr ? NativeFile() : NativeFile::from_raw(reinterpret_cast<intptr_t>(h));
}
inline void close_file(NativeFile& file) {
  if (file.is_open()) ::CloseHandle(handle_of(file));
  file = {};
}

// Reads up to `size` bytes; -1 on a read error, 0 at the end.
int64_t read_some(HANDLE h, char* into, size_t size);
// False when not all the bytes could be written (a full disk, an I/O error).
bool write_all_bytes(HANDLE h, const char* data, size_t size);
// Opens a file by its host name (UTF-8) with CreateFileW.
HANDLE open_host_file(const std::string& host, DWORD access, DWORD creation, DWORD flags = FILE_ATTRIBUTE_NORMAL,
                      DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
// The attributes of a name (INVALID_FILE_ATTRIBUTES when it names nothing).
DWORD attributes_of(const std::string& host);
bool is_folder(const std::string& host);
// A disk file (no device, no pipe) that is not a folder and, for `no_link`,
// not reached through a link.
bool is_regular(HANDLE h, bool no_link);

// True while process `pid` runs; a process of another user, which this one
// may not open, counts as running.
inline bool process_alive(unsigned long pid) {
  HANDLE p = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!p) return ::GetLastError() == ERROR_ACCESS_DENIED;
  const bool alive = ::WaitForSingleObject(p, 0) == WAIT_TIMEOUT;
  ::CloseHandle(p);
  return alive;
}

// Bytes of a code page as UTF-16; nothing when some sequence is invalid
// (for CP932 also the bytes that only Windows gives a character).
std::optional<std::wstring> to_wide(std::string_view bytes, UINT code_page);
// UTF-16 as bytes of a code page; nothing when some character has no
// place in it (no best-fit replacement is taken).
std::optional<std::string> from_wide(std::wstring_view wide, UINT code_page);

// The characters that the C library's iconv (the POSIX host's) takes into
// CP932 in their JIS forms but Windows only in their own: 〜 ‖ − ¢ £ ¬ — ¥ ‾
// become ～ ∥ － ￠ ￡ ￢ ― \ ~, so that both hosts give the same bytes.
void use_windows_forms(std::wstring& wide);

// A host name (UTF-8) as the wide API takes it; a name that is not UTF-8
// is taken byte by byte as CP932, else as Latin-1, so that it still names
// something.
std::wstring wide_name(const std::string& host);
// A wide name as a host name (UTF-8).
std::string utf8_name(std::wstring_view wide);

// The reason for the last error of the API (GetLastError), in English
// where the system has it.
std::string last_error_text();
std::string error_text(DWORD error);

}  // namespace rivuvu::platform::windows

namespace rivuvu::platform::windows {

// How a standard stream of the console takes the program's text.
enum class ConsoleForm {
  Redirected,  // a file or a pipe: the CP932 bytes as they are
  Cp932,       // a console whose output code page is 932: the bytes too
  Utf16,       // any other console: UTF-16 through WriteConsoleW
};
constexpr ConsoleForm console_form(bool is_console, UINT output_code_page) {
  if (!is_console) return ConsoleForm::Redirected;
  return output_code_page == kCp932 ? ConsoleForm::Cp932 : ConsoleForm::Utf16;
}

// CP932 text in pieces, given out as UTF-16: a lead byte that ends one piece
// waits for the next, and a byte that forms no character is shown as the
// character of its code in Latin-1, so that nothing is lost silently.
class Cp932ToUtf16Stream {
 public:
  std::wstring feed(std::string_view piece);
  std::wstring flush();

 private:
  std::string held_;
};

}  // namespace rivuvu::platform::windows
