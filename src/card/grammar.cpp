#include "card/grammar.h"

#include <algorithm>
#include <cstdint>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#define RIVUVU_AVX2_MASKS 1
#include <immintrin.h>
#endif

namespace rivuvu::card {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

enum class ByteClass : uint8_t { Single, Lead, Bad };

// What each byte is as the first byte of a character, and whether it may
// be the second byte of a double-byte one.
struct ByteClasses {
  ByteClass of[256];
  bool second[256];
};

constexpr ByteClasses make_byte_classes() {
  ByteClasses t{};
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    t.of[b] = is_single_byte(c) ? ByteClass::Single : is_lead_byte(c) ? ByteClass::Lead : ByteClass::Bad;
    t.second[b] = is_second_byte(c);
  }
  return t;
}
constexpr ByteClasses kByteClasses = make_byte_classes();

#if defined(__SSE2__)
// Bit masks of one block of 64 bytes: the bytes that may open a double-byte
// character, those that are never the first byte of a character, and those
// that are never its second byte.
struct BlockMasks {
  uint64_t lead = 0, never_first = 0, never_second = 0, cr = 0, caret = 0, lf = 0;
};

BlockMasks block_masks(const unsigned char* p) {
  BlockMasks m;
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  for (int k = 0; k < 4; ++k) {
    // Bytes as signed values around 0x80, so that signed compares test ranges.
    const __m128i x =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), flip);
    auto in = [&](int lo, int hi) {  // lo <= byte <= hi
      return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 0x80 - 1))),
                           _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi - 0x80 + 1))));
    };
    const __m128i lead = _mm_or_si128(in(0x81, 0x9F), in(0xE0, 0xFC));
    const __m128i high = _mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(0xFC - 0x80)));
    const __m128i never_first = _mm_or_si128(
        high, _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0)),
                           _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xA0 - 0x80)))));
    const __m128i never_second = _mm_or_si128(
        high, _mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(0x40 - 0x80))),
                           _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0x7F - 0x80)))));
    m.cr |= static_cast<uint64_t>(static_cast<uint16_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>('\r' ^ 0x80))))))
            << (16 * k);
    m.lf |= static_cast<uint64_t>(static_cast<uint16_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>('\n' ^ 0x80))))))
            << (16 * k);
    m.caret |= static_cast<uint64_t>(static_cast<uint16_t>(
                   _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(kCaret ^ 0x80))))))
               << (16 * k);
    m.lead |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(lead))) << (16 * k);
    m.never_first |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(never_first))) << (16 * k);
    m.never_second |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(never_second))) << (16 * k);
  }
  return m;
}

#if defined(RIVUVU_AVX2_MASKS)
#define RIVUVU_AVX2 __attribute__((target("avx2")))
// Bytes as signed values around 0x80, so that signed compares test ranges.
RIVUVU_AVX2 __m256i byte_vector(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
RIVUVU_AVX2 __m256i above(__m256i x, int lo) { return _mm256_cmpgt_epi8(x, byte_vector(lo - 0x80)); }
RIVUVU_AVX2 __m256i below(__m256i x, int hi) { return _mm256_cmpgt_epi8(byte_vector(hi - 0x80), x); }
RIVUVU_AVX2 __m256i equal(__m256i x, int b) { return _mm256_cmpeq_epi8(x, byte_vector(b ^ 0x80)); }
RIVUVU_AVX2 __m256i within(__m256i x, int lo, int hi) { return _mm256_and_si256(above(x, lo - 1), below(x, hi + 1)); }
RIVUVU_AVX2 uint64_t bits_of(__m256i v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }

// block_masks 32 bytes a step, where the processor has AVX2: the same
// compares, each on twice the bytes.
RIVUVU_AVX2 BlockMasks block_masks_avx2(const unsigned char* p) {
  BlockMasks m;
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  for (int k = 0; k < 2; ++k) {
    const __m256i x = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k)), flip);
    const __m256i lead = _mm256_or_si256(within(x, 0x81, 0x9F), within(x, 0xE0, 0xFC));
    const __m256i high = above(x, 0xFC);
    const __m256i never_first = _mm256_or_si256(high, _mm256_or_si256(equal(x, 0), equal(x, 0xA0)));
    const __m256i never_second = _mm256_or_si256(high, _mm256_or_si256(below(x, 0x40), equal(x, 0x7F)));
    const int shift = 32 * k;
    m.cr |= bits_of(equal(x, '\r')) << shift;
    m.lf |= bits_of(equal(x, '\n')) << shift;
    m.caret |= bits_of(equal(x, kCaret)) << shift;
    m.lead |= bits_of(lead) << shift;
    m.never_first |= bits_of(never_first) << shift;
    m.never_second |= bits_of(never_second) << shift;
  }
  return m;
}

// The masks of 64 bytes by the widest compares this processor has.
BlockMasks masks_of(const unsigned char* p) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? block_masks_avx2(p) : block_masks(p);
}
#elif defined(__SSE2__)
BlockMasks masks_of(const unsigned char* p) { return block_masks(p); }
#endif

// Whether the line is Shift-JIS throughout, and where its carriage
// returns and carets are, 64 bytes at a time. A byte that is not a lead
// byte always ends a character, so a byte is a second byte exactly when the
// run of lead bytes before it has odd length (inside a run, second bytes
// are lead bytes, which are always valid there).
struct BlockFacts {
  bool shift_jis = true;
  size_t first_cr = std::string_view::npos;
  bool has_caret = false;
};

BlockFacts facts_by_blocks(const unsigned char* p, size_t n, bool slack) {
  constexpr uint64_t kEvenBits = 0x5555555555555555ull;
  BlockFacts facts;
  uint64_t carry = 0;  // the run before this block has odd length
  unsigned char tail[64];
  for (size_t at = 0; at < n; at += 64) {
    const size_t count = std::min<size_t>(64, n - at);
    const unsigned char* block = p + at;
    if (count < 64 && !slack) {
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, block, count);
      block = tail;
    }
    const BlockMasks m = block_masks(block);
    const uint64_t valid = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    const uint64_t leads = m.lead & valid;
    const uint64_t starts = leads & ~(leads << 1);
    const uint64_t even_start_mask = kEvenBits ^ carry;
    const uint64_t even_starts = starts & even_start_mask;
    const uint64_t odd_starts = starts & ~even_start_mask;
    const uint64_t even_carries = leads + even_starts;
    uint64_t odd_carries = leads + odd_starts;
    const bool ends_odd = odd_carries < leads;
    odd_carries |= carry;
    const uint64_t seconds = ((even_carries & ~leads) & ~kEvenBits) | ((odd_carries & ~leads) & kEvenBits);
    carry = ends_odd ? 1 : 0;
    if (((seconds & m.never_second) | (~seconds & m.never_first & ~leads)) & valid) facts.shift_jis = false;
    // A lead byte as the line's last byte has no second byte.
    if (count < 64 && (seconds >> count) & 1) facts.shift_jis = false;
    if ((m.cr & valid) && facts.first_cr == std::string_view::npos)
      facts.first_cr = at + static_cast<size_t>(__builtin_ctzll(m.cr & valid));
    if (m.caret & valid) facts.has_caret = true;
  }
  if (carry) facts.shift_jis = false;
  return facts;
}
#endif

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits of a bracketed number read at most: more than any card file has
// cards, and the value cannot overflow.
constexpr size_t kMostBracketedDigits = 9;

// Reads the number after a code at `at` into `code`: at most `width`
// digits, so that a label that begins with a digit stays the label's
// ("^LC0041.1. Intro" links to 004). A bracketed number, as a source card
// file writes it, is every digit up to its "]".
void read_number(std::string_view line, size_t at, size_t width, bool may_bracket, Code& code) {
  size_t i = at;
  if (may_bracket && i < line.size() && line[i] == '[') {
    code.bracketed = true;
    ++i;
  }
  const size_t most = code.bracketed ? kMostBracketedDigits : width;
  int64_t value = 0;
  size_t digits = 0;
  for (; i < line.size() && is_digit(line[i]) && digits < most; ++i, ++digits) value = value * 10 + (line[i] - '0');
  if (code.bracketed) {
    if (i < line.size() && line[i] == ']')
      ++i;
    else
      digits = 0;  // "[" without its "]" is no bracketed number
  }
  code.number = digits > 0 ? static_cast<int>(value) : -1;
  code.digits = digits;
  code.end = digits > 0 ? i : at;
}

}  // namespace

ShiftJisFault find_shift_jis_fault(std::string_view line) {
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const size_t n = line.size();
#if defined(__SSE2__)
  if (facts_by_blocks(p, n, false).shift_jis) return {};
#endif
  size_t i = 0;
  // Text comes in runs of ASCII and runs of double-byte characters; each
  // run is passed in a loop of its own, so that the branches are taken the
  // same way until the run ends.
  while (i < n) {
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & kHighBits) break;
      i += 8;
    }
    while (i < n && p[i] < 0x80) ++i;
    while (i + 1 < n && kByteClasses.of[p[i]] == ByteClass::Lead && kByteClasses.second[p[i + 1]]) i += 2;
    if (i == n) break;
    const unsigned char c = p[i];
    if (c < 0x80) continue;
    switch (kByteClasses.of[c]) {
      case ByteClass::Single:
        ++i;
        break;
      case ByteClass::Lead:
        return {i + 1 == n ? ShiftJisFault::SplitCharacter : ShiftJisFault::BadByte, i};
      case ByteClass::Bad:
        return {ShiftJisFault::BadByte, i};
    }
  }
  return {};
}

namespace {

// The first bit set in [from, to) of a map, or npos.
size_t first_bit(const std::vector<uint64_t>& bits, size_t from, size_t to) {
  for (size_t at = from; at < to;) {
    const size_t word = at / 64;
    uint64_t w = bits[word] >> (at % 64);
    if (w != 0) {
      const size_t found = at + static_cast<size_t>(__builtin_ctzll(w));
      return found < to ? found : std::string_view::npos;
    }
    at = (word + 1) * 64;
  }
  return std::string_view::npos;
}

}  // namespace

void ByteMaps::map(const char* bytes, size_t size) {
#if defined(__SSE2__)
  constexpr uint64_t kEvenBits = 0x5555555555555555ull;
  // One word more than the bytes need: the bit after the last byte tells
  // whether a character is cut off there.
  const size_t words = size / 64 + 1;
  // Every word is written below: the maps need no clearing.
  broken_.resize(words);
  cr_.resize(words);
  caret_.resize(words);
  lf_.resize(words);
  notable_.resize(words);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  uint64_t carry = 0;
  for (size_t word = 0; word < words; ++word) {
    const size_t at = word * 64;
    const BlockMasks m = masks_of(p + at);
    // Past the end the bytes are zero: no lead bytes there.
    const uint64_t valid = size - at >= 64 ? ~uint64_t{0} : (uint64_t{1} << (size - at)) - 1;
    const uint64_t leads = m.lead & valid;
    const uint64_t starts = leads & ~(leads << 1);
    const uint64_t even_start_mask = kEvenBits ^ carry;
    const uint64_t even_carries = leads + (starts & even_start_mask);
    uint64_t odd_carries = leads + (starts & ~even_start_mask);
    const bool ends_odd = odd_carries < leads;
    odd_carries |= carry;
    const uint64_t seconds = ((even_carries & ~leads) & ~kEvenBits) | ((odd_carries & ~leads) & kEvenBits);
    carry = ends_odd ? 1 : 0;
    broken_[word] = (seconds & m.never_second) | (~seconds & m.never_first & ~leads & valid);
    cr_[word] = m.cr & valid;
    // A caret that is the second byte of a double-byte character opens no
    // code, and many kanji end in that byte.
    caret_[word] = m.caret & ~seconds & valid;
    lf_[word] = m.lf & valid;
    notable_[word] = broken_[word] | cr_[word] | caret_[word];
  }
#else
  (void)bytes;
  (void)size;
#endif
}

size_t ByteMaps::next_line_feed(const char* bytes, size_t size, size_t from) const {
#if defined(__SSE2__)
  (void)bytes;
  const size_t at = first_bit(lf_, from, size);
  return at == std::string_view::npos ? size : at;
#else
  const void* lf = std::memchr(bytes + from, '\n', size - from);
  return lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes) : size;
#endif
}

bool ByteMaps::notable(size_t start, size_t length) const {
#if defined(__SSE2__)
  // The byte after the line, its line end, tells only whether the line's
  // last character is cut off: the carriage return of a CR LF is no
  // carriage return inside the line.
  const size_t end = start + length;
  return first_bit(notable_, start, end) != std::string_view::npos || (broken_[end / 64] >> (end % 64) & 1) != 0;
#else
  static_cast<void>(start);
  static_cast<void>(length);
  return true;
#endif
}

LineFacts ByteMaps::facts(std::string_view line, size_t start) const {
#if defined(__SSE2__)
  LineFacts facts;
  const size_t end = start + line.size();
  // The byte after the line (its line end) is broken when the line's last
  // character is cut off.
  if (first_bit(notable_, start, end + 1) == std::string_view::npos) return facts;
  if (first_bit(broken_, start, end + 1) != std::string_view::npos) facts.fault = find_shift_jis_fault(line);
  const size_t cr = first_bit(cr_, start, end);
  if (cr != std::string_view::npos) facts.first_cr = cr - start;
  facts.has_caret = first_bit(caret_, start, end) != std::string_view::npos;
  return facts;
#else
  (void)start;
  return line_facts(line, false);
#endif
}

LineFacts line_facts(std::string_view line, bool slack) {
  LineFacts facts;
#if defined(__SSE2__)
  const BlockFacts blocks =
      facts_by_blocks(reinterpret_cast<const unsigned char*>(line.data()), line.size(), slack);
  if (!blocks.shift_jis) facts.fault = find_shift_jis_fault(line);
  facts.first_cr = blocks.first_cr;
  facts.has_caret = blocks.has_caret;
#else
  (void)slack;
  facts.fault = find_shift_jis_fault(line);
  facts.first_cr = line.find('\r');
  facts.has_caret = line.find(kCaret) != std::string_view::npos;
#endif
  return facts;
}

bool next_code(std::string_view line, size_t from, Code& code, CaretRule rule) {
  size_t i = from;
  while (i < line.size()) {
    // Carets are rare: the search jumps from one to the next.
    const void* hit = std::memchr(line.data() + i, kCaret, line.size() - i);
    if (hit == nullptr) return false;
    const size_t caret = static_cast<size_t>(static_cast<const char*>(hit) - line.data());
    if (rule == CaretRule::CharacterStart) {
      // Character by character up to the caret: one that is the second
      // byte of a double-byte character opens no code.
      while (i < caret) i += is_lead_byte(static_cast<unsigned char>(line[i])) ? 2 : 1;
      if (i > caret) continue;
    }
    i = caret + 1;
    if (i >= line.size()) return false;
    const std::string_view rest = line.substr(caret);
    code = Code{};
    code.at = caret;
    if (rest.starts_with(kCardStartMarker)) {
      code.kind = CodeKind::CardStart;
      read_number(line, caret + kCardStartMarker.size(), kCardDigits, true, code);
    } else if (rest.starts_with(kLinkMarker)) {
      code.kind = CodeKind::Link;
      read_number(line, caret + kLinkMarker.size(), kCardDigits, true, code);
    } else if (rest.starts_with(kPopupLinkMarker)) {
      code.kind = CodeKind::PopupLink;
      read_number(line, caret + kPopupLinkMarker.size(), kPopupDigits, false, code);
    } else if (rest.starts_with(kPopupCodeMarker)) {
      code.kind = CodeKind::PopupCode;
      read_number(line, caret + kPopupCodeMarker.size(), kPopupDigits, false, code);
    } else if (rest.starts_with(kLinkEndMarker)) {
      code.kind = CodeKind::LinkEnd;
      code.end = caret + kLinkEndMarker.size();
    } else {
      continue;
    }
    return true;
  }
  return false;
}

size_t number_field(const Code& code) {
  switch (code.kind) {
    case CodeKind::CardStart: return code.at + kCardStartMarker.size();
    case CodeKind::Link: return code.at + kLinkMarker.size();
    case CodeKind::PopupCode: return code.at + kPopupCodeMarker.size();
    case CodeKind::PopupLink: return code.at + kPopupLinkMarker.size();
    case CodeKind::LinkEnd: break;
  }
  return code.end;
}

Label link_label(std::string_view line, size_t after) {
  Label label;
  Code code;
  size_t i = after;
  while (next_code(line, i, code)) {
    if (code.kind == CodeKind::LinkEnd) {
      label.text = line.substr(after, code.at - after);
      label.end = code.end;
      label.found = true;
      return label;
    }
    i = code.at + 1;
  }
  label.text = line.substr(after);
  label.end = line.size();
  return label;
}

bool is_menu_line(std::string_view line) {
  size_t i = 0;
  bool any = false;
  for (;;) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) return any;
    if (!line.substr(i).starts_with(kLinkMarker)) return false;
    Code code;
    if (!next_code(line, i, code) || code.at != i || code.kind != CodeKind::Link || code.number < 0)
      return false;
    const Label label = link_label(line, code.end);
    if (!label.found) return false;
    i = label.end;
    any = true;
  }
}

BlockLinkLine block_link_line(std::string_view line) {
  Code code;
  if (line.size() < 2 || line[0] != ' ' || !next_code(line, 1, code) || code.at != 1 ||
      code.kind != CodeKind::Link || code.number < 0)
    return {};
  const Label label = link_label(line, code.end);
  if (!label.found || label.end != line.size()) return {};
  if (label.text == kContinuedLabel) return {BlockLink::Forward, code};
  if (label.text == kBackLabel) return {BlockLink::Back, code};
  return {};
}

Code card_start_code(std::string_view line) {
  Code code{CodeKind::CardStart};
  code.end = kCardStartMarker.size();
  if (!next_code(line, 0, code) || code.at != 0 || code.kind != CodeKind::CardStart || code.number < 0 ||
      code.bracketed)
    return code;
  int64_t value = code.number;
  size_t i = code.end;
  for (; i < line.size() && is_digit(line[i]); ++i, ++code.digits)
    value = std::min<int64_t>(value * 10 + (line[i] - '0'), INT32_MAX);
  code.number = static_cast<int>(value);
  code.end = i;
  return code;
}

}  // namespace rivuvu::card
