// The converter from UTF-8 to CP932 through the C library's iconv, asked
// once for each character. It holds no host state, so every host whose C
// library has iconv uses this file.
#include <iconv.h>

#include <new>

#include "platform/utf8_host.h"

namespace rivuvu::platform {
namespace {

// The UTF-8 bytes of a character; their count.
size_t utf8_of(char32_t code, char (&bytes)[4]) {
  if (code < 0x80) {
    bytes[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code >> 6));
    bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (code >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<char>(0xF0 | (code >> 18));
  bytes[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  bytes[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  bytes[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

}  // namespace

host::Cp932Converter::Cp932Converter() {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  // The program's own texts need the same converter, so it exists: what
  // failed is the loading of it, for want of memory.
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::bad_alloc();
  state_ = cd;
}

host::Cp932Converter::~Cp932Converter() { iconv_close(static_cast<iconv_t>(state_)); }

Cp932Form host::Cp932Converter::form_of(char32_t code) {
  char utf8[4];
  char* in = utf8;
  size_t in_left = utf8_of(code, utf8);
  unsigned char cp932[4];
  char* out = reinterpret_cast<char*>(cp932);
  size_t out_left = sizeof cp932;
  iconv_t cd = static_cast<iconv_t>(state_);
  if (iconv(cd, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1) || in_left != 0) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return kNoCp932Form;
  }
  switch (sizeof cp932 - out_left) {
    case 0: return kEmptyCp932Form;
    case 1: return cp932[0];
    case 2: return static_cast<Cp932Form>(cp932[0] | (cp932[1] << 8));
    default: return kNoCp932Form;
  }
}

}  // namespace rivuvu::platform
