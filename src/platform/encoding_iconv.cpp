// Transcoding through the C library's iconv. It holds no host state, so
// every host whose C library has iconv uses this file.
#include "platform/encoding_host.h"

#include <iconv.h>

#include <new>

namespace rivuvu::platform {
namespace {

// What iconv_open gives when it fails.
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// One descriptor per direction, opened once: the console converts
// character by character. The C library loads its converters when they are
// opened; one that cannot be loaded (no memory left to map it, which the
// library may report as a missing converter) is std::bad_alloc, and is
// tried again at the next call.
iconv_t descriptor(bool to_utf8) {
  static iconv_t to_u = kNoDescriptor, to_s = kNoDescriptor;
  iconv_t& cd = to_utf8 ? to_u : to_s;
  if (cd == kNoDescriptor) cd = to_utf8 ? iconv_open("UTF-8", "CP932") : iconv_open("CP932", "UTF-8");
  if (cd == kNoDescriptor) throw std::bad_alloc();
  return cd;
}

std::optional<std::string> convert(std::string_view text, bool to_utf8) {
  iconv_t cd = descriptor(to_utf8);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(text.size() * 4 + 16, '\0');
  char* in_ptr = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  bool ok = rc != static_cast<size_t>(-1) && in_left == 0;
  if (ok) ok = iconv(cd, nullptr, nullptr, &out_ptr, &out_left) != static_cast<size_t>(-1);
  if (!ok) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::optional<std::string> host::convert_to_utf8(std::string_view cp932) { return convert(cp932, true); }

std::optional<std::string> host::convert_to_cp932(std::string_view utf8) { return convert(utf8, false); }

}  // namespace rivuvu::platform
