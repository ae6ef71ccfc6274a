// CP932 and UTF-8 on Windows, through UTF-16 and the system's code page 932
// (mingw's C library has no iconv).
#include "platform/encoding.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "platform/windows_host.h"

namespace rivuvu::platform {
namespace windows {
namespace {

// True when no byte outside a double-byte character is one that CP932 has
// no character for: 0x80, 0xA0 and 0xFD to 0xFF. Windows gives them
// characters of its own (U+0080, U+F8F0 to U+F8F3); the C library's iconv,
// which the POSIX host uses, has none, and the two hosts must agree.
bool has_no_windows_only_bytes(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (is_lead_byte(c)) {
      ++i;
      continue;
    }
    if (c == 0x80 || c == 0xA0 || c >= 0xFD) return false;
  }
  return true;
}

}  // namespace

void use_windows_forms(std::wstring& wide) {
  for (wchar_t& c : wide) {
    switch (c) {
      case 0x301C: c = 0xFF5E; break;  // 〜 wave dash
      case 0x2016: c = 0x2225; break;  // ‖ double vertical line
      case 0x2212: c = 0xFF0D; break;  // − minus sign
      case 0x00A2: c = 0xFFE0; break;  // ¢
      case 0x00A3: c = 0xFFE1; break;  // £
      case 0x00AC: c = 0xFFE2; break;  // ¬
      case 0x2014: c = 0x2015; break;  // — em dash
      case 0x00A5: c = L'\\'; break;   // ¥: 0x5C, as iconv's CP932 has it
      case 0x203E: c = L'~'; break;    // ‾ overline: 0x7E
      default: break;
    }
  }
}

std::optional<std::wstring> to_wide(std::string_view bytes, UINT code_page) {
  if (bytes.empty()) return std::wstring();
  if (code_page == kCp932 && !has_no_windows_only_bytes(bytes)) return std::nullopt;
  const int size = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), n);
  return wide;
}

std::optional<std::string> from_wide(std::wstring_view given, UINT code_page) {
  if (given.empty()) return std::string();
  std::wstring forms;
  if (code_page == kCp932) {
    forms.assign(given);
    use_windows_forms(forms);
    given = forms;
  }
  const std::wstring_view wide = given;
  const int size = static_cast<int>(wide.size());
  // UTF-8 has a place for every valid character; a lone surrogate fails.
  const DWORD flags = code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL* used_default = code_page == CP_UTF8 ? nullptr : &defaulted;
  const int n = ::WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, used_default);
  if (n <= 0 || defaulted) return std::nullopt;
  std::string bytes(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(code_page, flags, wide.data(), size, bytes.data(), n, nullptr, used_default);
  if (defaulted) return std::nullopt;
  if (code_page == kCp932 && !has_no_windows_only_bytes(bytes)) return std::nullopt;
  // Each character must come back as it was: a best fit is no place.
  if (code_page != CP_UTF8) {
    auto back = to_wide(bytes, code_page);
    if (!back || *back != wide) return std::nullopt;
  }
  return bytes;
}

namespace {

// Names of any length: one that the plain API would refuse (MAX_PATH, less
// the room CreateDirectoryW keeps for a file name) is given in its full
// form with the "\\?\" prefix, which has no such limit.
constexpr size_t kPlainNameLimit = 240;

std::wstring without_length_limit(std::wstring name) {
  if (name.size() < kPlainNameLimit || name.starts_with(L"\\\\?\\")) return name;
  const DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return name;
  std::wstring full(n, L'\0');
  const DWORD m = ::GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  if (m == 0 || m >= n) return name;
  full.resize(m);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return name;
}

}  // namespace

std::wstring wide_name(const std::string& host) {
  if (auto wide = to_wide(host, CP_UTF8)) return without_length_limit(std::move(*wide));
  if (auto wide = to_wide(host, kCp932)) return without_length_limit(std::move(*wide));
  std::wstring latin;
  for (unsigned char c : host) latin.push_back(static_cast<wchar_t>(c));
  return without_length_limit(std::move(latin));
}

std::string utf8_name(std::wstring_view wide) {
  if (auto utf8 = from_wide(wide, CP_UTF8)) return *utf8;
  // A lone surrogate: replaced, as nothing can name it in UTF-8.
  std::string out;
  for (wchar_t c : wide) out += (c < 0x80) ? static_cast<char>(c) : '?';
  return out;
}

std::string error_text(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0,
      nullptr);
  std::string why;
  if (n > 0 && text) {
    why = utf8_name(std::wstring_view(text, n));
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ' || why.back() == '.'))
      why.pop_back();
  }
  if (text) ::LocalFree(text);
  if (why.empty()) why = "system error " + std::to_string(error);
  return why;
}

std::string last_error_text() { return error_text(::GetLastError()); }

}  // namespace windows

namespace {

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::optional<std::string> cp932_to_utf8(std::string_view sjis_text) {
  if (is_ascii(sjis_text)) return std::string(sjis_text);
  auto wide = windows::to_wide(sjis_text, windows::kCp932);
  if (!wide) return std::nullopt;
  return windows::from_wide(*wide, CP_UTF8);
}

std::optional<std::string> utf8_to_cp932(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  auto wide = windows::to_wide(utf8, CP_UTF8);
  if (!wide) return std::nullopt;
  return windows::from_wide(*wide, windows::kCp932);
}

std::string sjis(std::string_view utf8_literal) {
  auto out = utf8_to_cp932(utf8_literal);
  if (!out) {
    std::fprintf(stderr, "internal: literal not representable in CP932\n");
    std::abort();
  }
  return *out;
}

std::string Cp932ToUtf8Stream::feed(std::string_view piece) {
  std::string text = held_;
  text.append(piece);
  held_.clear();
  std::string out;
  out.reserve(text.size() * 3 / 2);
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    size_t length = 1;
    if (is_lead_byte(c)) {
      if (i + 1 == text.size()) {
        held_.push_back(static_cast<char>(c));
        break;
      }
      length = 2;
    }
    if (auto u = cp932_to_utf8(std::string_view(text).substr(i, length))) {
      out += *u;
      i += length;
      continue;
    }
    out.push_back(static_cast<char>(c));  // no character: the byte passes
    ++i;
  }
  return out;
}

std::string Cp932ToUtf8Stream::flush() {
  std::string out;
  out.swap(held_);
  return out;
}

}  // namespace rivuvu::platform

namespace rivuvu::platform::windows {

int64_t read_some(HANDLE h, char* into, size_t size) {
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!::ReadFile(h, into, chunk, &n, nullptr)) return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  return n;
}

bool write_all_bytes(HANDLE h, const char* data, size_t size) {
  while (size > 0) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!::WriteFile(h, data, chunk, &n, nullptr) || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

HANDLE open_host_file(const std::string& host, DWORD access, DWORD creation, DWORD flags, DWORD share) {
  SECURITY_ATTRIBUTES no_inherit = {sizeof no_inherit, nullptr, FALSE};
  return ::CreateFileW(wide_name(host).c_str(), access, share, &no_inherit, creation, flags, nullptr);
}

}  // namespace rivuvu::platform::windows
