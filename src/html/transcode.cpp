#include "html/transcode.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

#include "platform/encoding.h"
#include "platform/cp932_table.h"

namespace rivuvu::html {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kFirstPrintable = 0x20;
// Control pictures: U+2400 + the control byte, U+2421 for DEL.
constexpr char32_t kControlPictures = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;
// The bytes of a control picture, and of any character of CP932, in UTF-8.
constexpr size_t kMostUtf8Bytes = 3;

// Writes a character of the three-byte range, all a picture needs.
char* put_code_point(char* w, char32_t c) {
  *w++ = static_cast<char>(0xE0 | (c >> 12));
  *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  *w++ = static_cast<char>(0x80 | (c & 0x3F));
  return w;
}

// An ASCII byte in its output form, at `w`.
char* put_ascii(char* w, unsigned char c, const AsciiForms& forms) {
  const std::string_view form = forms.form(c);
  if (!form.empty()) {
    std::memcpy(w, form.data(), form.size());
    return w + form.size();
  }
  if (c == '\t') {
    *w++ = '\t';
    return w;
  }
  if (c < kFirstPrintable) return put_code_point(w, kControlPictures + c);
  if (c == kDelete) return put_code_point(w, kDeletePicture);
  *w++ = static_cast<char>(c);
  return w;
}

#if defined(__SSE2__)
// Bytes looked at together by plain_run.
constexpr size_t kRunBlock = 16;

// How many of the kRunBlock bytes at `p` are ASCII that stands for itself
// before the first one that does not, all copied to `w` (which has the
// room).
size_t plain_run(const unsigned char* p, char* w, const AsciiForms& forms) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
  // Signed compares: bytes from 0x80 up are negative, so "below 0x20"
  // catches them with the control bytes.
  __m128i odd = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(kFirstPrintable))),
                             _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kDelete))));
  for (const char c : forms.escaped()) odd = _mm_or_si128(odd, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(odd));
  return mask == 0 ? kRunBlock : static_cast<size_t>(__builtin_ctz(mask));
}
#endif

}  // namespace

AsciiForms::AsciiForms(std::vector<std::pair<char, std::string_view>> escapes) : most_(kMostUtf8Bytes) {
  for (const auto& [c, form] : escapes) {
    form_[static_cast<unsigned char>(c)] = form;
    escaped_.push_back(c);
    most_ = std::max(most_, form.size());
  }
}

bool append_utf8(std::string& out, std::string_view sjis, const AsciiForms& forms) {
  const platform::Cp932Table& table = platform::cp932_table();
  const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
  const size_t n = sjis.size();
  // Written through a pointer into room made beforehand: no byte of the
  // text grows to more than the forms' most bytes.
  const size_t most = forms.most_bytes_per_byte();
  const size_t start = out.size();
  out.resize(start + n * most + most);
  char* w = out.data() + start;
  bool clean = true;
  size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Runs of plain ASCII, most of a line's ASCII, go sixteen bytes at a
    // time: the text and the room left both hold them.
    if (i + kRunBlock <= n) {
      const size_t run = plain_run(p + i, w, forms);
      i += run;
      w += run;
      if (run == kRunBlock) continue;
    }
    if (i == n) break;
#endif
    // Runs of double-byte characters, most of a Japanese line, in a loop
    // of their own.
    while (i + 1 < n && platform::is_lead_byte(p[i]) && platform::is_second_byte(p[i + 1])) {
      const platform::Utf8Char u = table.pair(p[i], p[i + 1]);
      if (u.size == 0) break;
      std::memcpy(w, u.bytes, sizeof u.bytes);
      w += u.size;
      i += 2;
    }
    if (i == n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      w = put_ascii(w, c, forms);
      ++i;
      continue;
    }
    platform::Utf8Char u;
    if (platform::is_lead_byte(c) && i + 1 < n && platform::is_second_byte(p[i + 1])) {
      u = table.pair(c, p[i + 1]);
      i += 2;
    } else {
      if (platform::is_single_byte(c)) u = table.single[c];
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

}  // namespace rivuvu::html
