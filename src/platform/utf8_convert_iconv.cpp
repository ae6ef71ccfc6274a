// The converter from UTF-8 to CP932 through the C library's iconv. It holds
// no host state, so every host whose C library has iconv uses this file.
#include <iconv.h>

#include <cerrno>
#include <new>

#include "platform/utf8_host.h"

namespace rivuvu::platform {

Utf8ToCp932Converter::Utf8ToCp932Converter() {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  // The program's own texts need the same converter, so it exists: what
  // failed is the loading of it, for want of memory.
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::bad_alloc();
  state_ = cd;
}

Utf8ToCp932Converter::~Utf8ToCp932Converter() { iconv_close(static_cast<iconv_t>(state_)); }

ConversionStop Utf8ToCp932Converter::convert(const char*& in, size_t& in_left, char*& out, size_t& out_left) {
  char* from = const_cast<char*>(in);
  const size_t done = iconv(static_cast<iconv_t>(state_), &from, &in_left, &out, &out_left);
  in = from;
  if (done != static_cast<size_t>(-1)) return ConversionStop::Done;
  if (errno == E2BIG) return ConversionStop::OutputFull;
  if (errno == EINVAL) return ConversionStop::Incomplete;
  return ConversionStop::Invalid;
}

}  // namespace rivuvu::platform
