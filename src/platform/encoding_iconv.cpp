// Transcoding through the C library's iconv. It holds no host state, so
// every host whose C library has iconv uses this file.
#include "platform/encoding.h"

#include <iconv.h>

#include <cstdio>
#include <cstdlib>

namespace rivuvu::platform {
namespace {

// One descriptor per direction, opened once: the console converts
// character by character.
iconv_t descriptor(bool to_utf8) {
  static iconv_t to_u = iconv_open("UTF-8", "CP932");
  static iconv_t to_s = iconv_open("CP932", "UTF-8");
  return to_utf8 ? to_u : to_s;
}

std::optional<std::string> convert(std::string_view text, bool to_utf8) {
  iconv_t cd = descriptor(to_utf8);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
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

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::optional<std::string> cp932_to_utf8(std::string_view sjis_text) {
  if (is_ascii(sjis_text)) return std::string(sjis_text);
  return convert(sjis_text, true);
}

std::optional<std::string> utf8_to_cp932(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  return convert(utf8, false);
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
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (is_lead_byte(c)) {
      if (i + 1 == text.size()) {
        held_.push_back(static_cast<char>(c));
        break;
      }
      if (auto u = convert(std::string_view(text).substr(i, 2), true)) {
        out += *u;
        i += 2;
        continue;
      }
      out.push_back(static_cast<char>(c));  // no character: the byte passes
      ++i;
      continue;
    }
    if (auto u = convert(std::string_view(text).substr(i, 1), true)) {
      out += *u;  // half-width katakana
    } else {
      out.push_back(static_cast<char>(c));
    }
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
