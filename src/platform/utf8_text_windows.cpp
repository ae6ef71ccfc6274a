// The host part of the UTF-8 text files on Windows: opening a disk file,
// and the CP932 form of each character through the system's code page 932
// (mingw has no iconv).
#include "platform/utf8_host.h"

#include <string>

#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/windows_host.h"

namespace rivuvu::platform {

BlockFile::BlockFile(const std::string& name) {
  HANDLE h = windows::open_host_file(host_name(name), GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return;
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return;
  }
  file_ = windows::file_of(h);
}

host::Cp932Converter::Cp932Converter() = default;
host::Cp932Converter::~Cp932Converter() = default;

Cp932Form host::Cp932Converter::form_of(char32_t code) {
  // The character in UTF-16, in the Windows forms of the characters that
  // iconv's CP932 reads so.
  std::wstring wide;
  if (code < 0x10000) {
    wide.push_back(static_cast<wchar_t>(code));
  } else {
    wide.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
    wide.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
  }
  windows::use_windows_forms(wide);
  unsigned char bytes[4];
  BOOL defaulted = FALSE;
  const int m = ::WideCharToMultiByte(windows::kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                      reinterpret_cast<char*>(bytes), sizeof bytes, nullptr, &defaulted);
  if (defaulted || m < 0 || m > 2) return kNoCp932Form;
  if (m == 0) return ::GetLastError() == ERROR_SUCCESS ? kEmptyCp932Form : kNoCp932Form;
  // U+0080 and U+F8F0 to U+F8F3 become bytes that only Windows reads as
  // characters (windows::to_wide): CP932 has no place for them.
  if (m == 1) return bytes[0] == 0x80 || bytes[0] == 0xA0 || bytes[0] >= 0xFD ? kNoCp932Form : bytes[0];
  return is_lead_byte(bytes[0]) ? static_cast<Cp932Form>(bytes[0] | (bytes[1] << 8)) : kNoCp932Form;
}

}  // namespace rivuvu::platform
