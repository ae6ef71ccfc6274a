// The portable part of the transcoding: ASCII passes as it is, the program's
// literals, and the stream to a UTF-8 console; the host converts the rest.
#include "platform/encoding.h"

#include <cstdio>
#include <cstdlib>

#include "platform/encoding_host.h"

namespace rivuvu::platform {
std::optional<std::string> cp932_to_utf8(std::string_view sjis_text) {
  if (is_ascii(sjis_text)) return std::string(sjis_text);
  return host::convert_to_utf8(sjis_text);
}

std::optional<std::string> utf8_to_cp932(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  return host::convert_to_cp932(utf8);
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
  return host::feed_characters<std::string>(held_, piece, cp932_to_utf8);
}

std::string Cp932ToUtf8Stream::flush() {
  std::string out;
  out.swap(held_);
  return out;
}

}  // namespace rivuvu::platform
