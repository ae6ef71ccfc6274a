#include "html/page_text.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Bytes looked at together by plain_run.
constexpr size_t kRunBlock = 16;

// How many of the kRunBlock bytes at `p` are plain ASCII before the first
// one that is not, all copied to `w` (which has the room).
size_t plain_run(const unsigned char* p, char* w) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
  // Signed compares: bytes from 0x80 up are negative, so "below 0x20"
  // catches them with the control bytes.
  __m128i odd = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(kDelete)));
  for (const char c : {'&', '<', '>', '"', '\''}) odd = _mm_or_si128(odd, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(odd));
  return mask == 0 ? kRunBlock : static_cast<size_t>(__builtin_ctz(mask));
}
#endif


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
#if defined(__SSE2__)
    // Runs of plain ASCII, most of a line's ASCII, go sixteen bytes at a
    // time: the text and the room left both hold them.
    if (i + kRunBlock <= n) {
      const size_t run = plain_run(p + i, w);
      i += run;
      w += run;
      if (run == kRunBlock) continue;
    }
    if (i == n) break;
#endif
    // Runs of double-byte characters, most of a Japanese line, in a loop
    // of their own.
    while (i + 1 < n && card::is_lead_byte(p[i]) && card::is_second_byte(p[i + 1])) {
      const platform::Utf8Char u = table.pair(p[i], p[i + 1]);
      if (u.size == 0) break;
      std::memcpy(w, u.bytes, sizeof u.bytes);
      w += u.size;
      i += 2;
    }
    if (i == n) break;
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
      u = table.pair(c, p[i + 1]);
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
      // All three bytes go, whatever the size: the room holds them.
      std::memcpy(w, u.bytes, sizeof u.bytes);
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
