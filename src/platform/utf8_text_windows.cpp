// The host part of the UTF-8 text files on Windows: block reads and writes
// through handles, and UTF-8 to CP932 through UTF-16 and the system's code
// page 932 (mingw has no iconv).
#include "platform/utf8_host.h"

#include <cstring>

#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/utf8_text.h"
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

BlockFile::~BlockFile() { windows::close_file(file_); }

int64_t BlockFile::read_block(char* into, size_t size) const {
  size_t got = 0;
  while (got < size) {
    const int64_t n = windows::read_some(windows::handle_of(file_), into + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got);
}

bool write_all(NativeFile to, std::string_view bytes) {
  return windows::write_all_bytes(windows::handle_of(to), bytes.data(), bytes.size());
}

Utf8ToCp932Converter::Utf8ToCp932Converter() : state_(nullptr) {}

Utf8ToCp932Converter::~Utf8ToCp932Converter() = default;

namespace {

// The CP932 bytes of `utf8` (whole valid characters) into `out`; the count,
// or -1 when a character has no place in CP932 or there is no room.
int to_cp932(const char* utf8, size_t size, char* out, size_t room, std::wstring& wide) {
  wide.resize(size);
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(size), wide.data(),
                                      static_cast<int>(wide.size()));
  if (n <= 0) return -1;
  wide.resize(static_cast<size_t>(n));
  windows::use_windows_forms(wide);
  BOOL defaulted = FALSE;
  const int m = ::WideCharToMultiByte(windows::kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), n, out,
                                      static_cast<int>(std::min<size_t>(room, 1u << 30)), nullptr, &defaulted);
  if (m <= 0 || defaulted) return -1;
  // U+0080 and U+F8F0 to U+F8F3 become bytes that only Windows reads as
  // characters (windows::to_wide): CP932 has no place for them.
  for (int i = 0; i < m; ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (is_lead_byte(c)) {
      ++i;
      continue;
    }
    if (c == 0x80 || c == 0xA0 || c >= 0xFD) return -1;
  }
  return m;
}

}  // namespace

ConversionStop Utf8ToCp932Converter::convert(const char*& in, size_t& in_left, char*& out, size_t& out_left) {
  std::wstring wide;
  while (in_left > 0) {
    // The run of whole valid characters ahead, at most a block at a time.
    size_t run = 0;
    bool incomplete = false;
    // Short runs: a run with a character that CP932 lacks is done again
    // character by character.
    constexpr size_t kRun = 4096;
    while (run < in_left && run < kRun) {
      const unsigned char c = static_cast<unsigned char>(in[run]);
      if (c < 0x80) {
        ++run;
        continue;
      }
      const size_t length = utf8_character_length(std::string_view(in + run, in_left - run), incomplete);
      if (length == 0) break;
      run += length;
    }
    if (run == 0) return incomplete ? ConversionStop::Incomplete : ConversionStop::Invalid;
    // CP932 bytes are never more than UTF-8's: two for three, one for one.
    if (out_left < run) {
      if (out_left == 0) return ConversionStop::OutputFull;
      // Converted one character at a time until the room is used up.
    } else {
      const int m = to_cp932(in, run, out, out_left, wide);
      if (m >= 0) {
        in += run;
        in_left -= run;
        out += m;
        out_left -= static_cast<size_t>(m);
        continue;
      }
    }
    // A character in the run has no place in CP932 (or the room is short):
    // one character at a time up to it.
    while (run > 0) {
      const size_t length = static_cast<unsigned char>(in[0]) < 0x80
                                ? 1
                                : utf8_character_length(std::string_view(in, run), incomplete);
      char bytes[4];
      const int m = to_cp932(in, length, bytes, sizeof bytes, wide);
      if (m < 0) return ConversionStop::Invalid;
      if (static_cast<size_t>(m) > out_left) return ConversionStop::OutputFull;
      std::memcpy(out, bytes, static_cast<size_t>(m));
      out += m;
      out_left -= static_cast<size_t>(m);
      in += length;
      in_left -= length;
      run -= length;
    }
  }
  return ConversionStop::Done;
}

}  // namespace rivuvu::platform
