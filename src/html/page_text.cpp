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
// The most bytes that one byte of card text becomes: "&quot;".
constexpr size_t kMostBytesPerByte = 6;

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


}  // namespace

bool append_text(std::string& out, std::string_view sjis) {
  const platform::Cp932Table& table = platform::cp932_table();
  const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
  const size_t n = sjis.size();
  // Written through a pointer into room made beforehand: no byte of the
  // text grows to more than kMostBytesPerByte bytes.
  const size_t start = out.size();
  out.resize(start + n * kMostBytesPerByte + kMostBytesPerByte);
  char* w = out.data() + start;
  bool clean = true;
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      if (is_plain_ascii(c)) {
        *w++ = static_cast<char>(c);
      } else {
        std::string piece;
        append_ascii(piece, c);
        std::memcpy(w, piece.data(), piece.size());
        w += piece.size();
      }
      ++i;
      continue;
    }
    platform::Utf8Char u;
    if (card::is_lead_byte(c) && i + 1 < n && card::is_second_byte(p[i + 1])) {
      u = table.double_byte[c * 256u + p[i + 1]];
      i += 2;
    } else {
      if (card::is_single_byte(c)) u = table.single[c];
      ++i;
    }
    if (u.size == 0) {
      std::memcpy(w, kReplacement.data(), kReplacement.size());
      w += kReplacement.size();
      clean = false;
    } else {
      // Little-endian hosts could store the word at once; bytes keep it portable.
      w[0] = static_cast<char>(u.bytes & 0xFF);
      w[1] = static_cast<char>((u.bytes >> 8) & 0xFF);
      w[2] = static_cast<char>((u.bytes >> 16) & 0xFF);
      w[3] = static_cast<char>((u.bytes >> 24) & 0xFF);
      w += u.size;
    }
  }
  out.resize(static_cast<size_t>(w - out.data()));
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

}  // namespace rivuvu::html
