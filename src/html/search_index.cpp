#include "html/search_index.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace rivuvu::html {
namespace {

// The name of the index in the script: search.js reads it.
constexpr std::string_view kIndexStart = "\"use strict\";\nvar rivuvuIndex = [\n";
constexpr std::string_view kIndexEnd = "];\n";

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// The full-width blank in UTF-8 (U+3000).
constexpr std::string_view kWideBlank = "\xE3\x80\x80";

// A string of the script holds every character but its quote and its
// escape as it stands; line ends never come here, and control bytes
// arrive as their pictures.
bool is_special(unsigned char c) { return c == ' ' || c == '\t' || c == '"' || c == '\\'; }

// The first special byte in [from, to) of `p`, or `to`: sixteen bytes at a
// time where the processor has vector instructions, since nearly all of a
// Japanese text is none.
size_t next_special(const char* p, size_t from, size_t to) {
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), quote = _mm_set1_epi8('"'),
                escape = _mm_set1_epi8('\\');
  for (; from + sizeof(__m128i) <= to; from += sizeof(__m128i)) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, escape)));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) return from + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  while (from < to && !is_special(static_cast<unsigned char>(p[from]))) ++from;
  return from;
}

}  // namespace

void SearchText::add_line(std::string_view utf8) {
  // Blanks at either end, full-width ones too, are the line's indentation.
  size_t from = 0, to = utf8.size();
  for (;;) {
    if (from < to && is_blank(static_cast<unsigned char>(utf8[from]))) ++from;
    else if (utf8.substr(from, to - from).starts_with(kWideBlank)) from += kWideBlank.size();
    else break;
  }
  for (;;) {
    if (to > from && is_blank(static_cast<unsigned char>(utf8[to - 1]))) --to;
    else if (utf8.substr(from, to - from).ends_with(kWideBlank)) to -= kWideBlank.size();
    else break;
  }
  if (from == to) {
    paragraph_ = !text_.empty();
    return;
  }
  // In UTF-8 every byte of a character other than ASCII is one from 0x80
  // up.
  const bool starts_wide = static_cast<unsigned char>(utf8[from]) >= 0x80;
  if (!text_.empty() && (paragraph_ || !ends_wide_ || !starts_wide)) text_ += ' ';
  paragraph_ = false;
  ends_wide_ = static_cast<unsigned char>(utf8[to - 1]) >= 0x80;
  // The text between the bytes that change goes in whole.
  const char* p = utf8.data();
  for (size_t i = from; i < to;) {
    size_t j = next_special(p, i, to);
    text_.append(p + i, j - i);
    if (j == to) break;
    if (is_blank(static_cast<unsigned char>(p[j]))) {
      text_ += ' ';
      while (is_blank(static_cast<unsigned char>(p[j]))) ++j;
    } else {
      text_ += '\\';  // the string's quote and its escape
      text_ += p[j++];
    }
    i = j;
  }
}

void SearchText::clear() {
  text_.clear();
  ends_wide_ = paragraph_ = false;
}

std::string_view search_index_start() { return kIndexStart; }
std::string_view search_index_end() { return kIndexEnd; }

void append_script_string(std::string& out, std::string_view utf8) {
  out += '"';
  for (const char c : utf8) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void append_search_entry(std::string& out, std::string_view page, std::string_view heading_utf8,
                         const SearchText& text) {
  append_script_string(out, page);
  out += ',';
  append_script_string(out, heading_utf8);
  out += ",\"";
  out += text.script_text();
  out += "\",\n";
}

}  // namespace rivuvu::html
