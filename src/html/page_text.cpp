#include "html/page_text.h"

#include <cstring>

#include "card/grammar.h"
#include "platform/cp932_table.h"

namespace rivuvu::html {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr unsigned char kDelete = 0x7F;
// Control pictures: U+2400 + the control byte, U+2421 for DEL.
constexpr char32_t kControlPictures = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

void append_code_point(std::string& out, char32_t c) {
  // Only the three-byte range is needed here.
  out += static_cast<char>(0xE0 | (c >> 12));
  out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (c & 0x3F));
}

void append_ascii(std::string& out, unsigned char c) {
  switch (c) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '"': out += "&quot;"; return;
    case '\'': out += "&#39;"; return;
    case '\t': out += '\t'; return;
    default: break;
  }
  if (c < 0x20) {
    append_code_point(out, kControlPictures + c);
  } else if (c == kDelete) {
    append_code_point(out, kDeletePicture);
  } else {
    out += static_cast<char>(c);
  }
}

bool is_plain_ascii(unsigned char c) {
  return c >= 0x20 && c < kDelete && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
}

void append_utf8_char(std::string& out, platform::Utf8Char c) {
  char bytes[4];
  for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>((c.bytes >> (8 * i)) & 0xFF);
  out.append(bytes, c.size);
}

}  // namespace

bool append_text(std::string& out, std::string_view sjis) {
  const platform::Cp932Table& table = platform::cp932_table();
  const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
  const size_t n = sjis.size();
  bool clean = true;
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII that needs no escape are copied as they stand.
    size_t run = i;
    while (run + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + run, 8);
      if (word & kHighBits) break;
      size_t k = 0;
      while (k < 8 && is_plain_ascii(p[run + k])) ++k;
      run += k;
      if (k < 8) break;
    }
    while (run < n && is_plain_ascii(p[run])) ++run;
    if (run > i) {
      out.append(sjis.data() + i, run - i);
      i = run;
      continue;
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      append_ascii(out, c);
      ++i;
    } else if (card::is_lead_byte(c) && i + 1 < n && card::is_second_byte(p[i + 1])) {
      const platform::Utf8Char u = table.double_byte[c * 256u + p[i + 1]];
      if (u.size == 0) {
        out += kReplacement;
        clean = false;
      } else {
        append_utf8_char(out, u);
      }
      i += 2;
    } else if (card::is_single_byte(c) && table.single[c].size > 0) {
      append_utf8_char(out, table.single[c]);
      ++i;
    } else {
      out += kReplacement;
      clean = false;
      ++i;
    }
  }
  return clean;
}

bool append_plain(std::string& out, std::string_view sjis) {
  bool clean = true;
  size_t i = 0;
  card::Code code;
  while (card::next_code(sjis, i, code)) {
    clean &= append_text(out, sjis.substr(i, code.at - i));
    i = code.end > code.at ? code.end : code.at + 1;
  }
  clean &= append_text(out, sjis.substr(i));
  return clean;
}

void append_utf8(std::string& out, std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char c = p[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= utf8.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
    // Overlong forms and surrogates are no UTF-8 either.
    if (ok && len == 2) ok = c >= 0xC2;
    if (ok && len == 3) ok = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] >= 0xA0);
    if (ok && len == 4) ok = c <= 0xF4 && !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] >= 0x90);
    if (!ok) {
      out += kReplacement;
      ++i;
    } else if (len == 1) {
      append_ascii(out, c);
      ++i;
    } else {
      out.append(utf8.substr(i, len));
      i += len;
    }
  }
}

}  // namespace rivuvu::html
