// Byte scans of the text file reader and writer, sixteen bytes at a time
// where the processor has vector instructions (SSE2), byte by byte
// elsewhere. Every document byte passes through them in each of its reads.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rivuvu::platform {

// Ctrl-Z, which ends the text of a DOS text file.
inline constexpr char kDosEndOfFile = 0x1A;
// Bytes covered by one word of a map of special bytes.
inline constexpr size_t kMapWordBytes = 64;

// The bytes that end a span of ordinary text in a read.
constexpr bool is_special_byte(char c) {
  return c == '\r' || c == '\n' || c == '\0' || c == kDosEndOfFile;
}

// The special bytes among the kMapWordBytes bytes at `p`, one bit per byte,
// lowest bit first. The vector path flags every byte up to Ctrl-Z but the
// tab, which costs fewer steps; the other control bytes it flags too are
// rare in text, and a reader takes them for ordinary text on a closer look.
inline uint64_t special_bits_of(const char* p) {
  uint64_t bits = 0;
#if defined(__SSE2__)
  const __m128i highest = _mm_set1_epi8(kDosEndOfFile), tab = _mm_set1_epi8('\t');
  for (size_t i = 0; i < kMapWordBytes; i += sizeof(__m128i)) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, highest), v);
    const __m128i hits = _mm_andnot_si128(_mm_cmpeq_epi8(v, tab), low);
    bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hits))) << i;
  }
#else
  for (size_t i = 0; i < kMapWordBytes; ++i)
    bits |= static_cast<uint64_t>(is_special_byte(p[i])) << i;
#endif
  return bits;
}

// The carriage returns and the line feeds among the kMapWordBytes bytes
// at `p`, one bit per byte, lowest bit first.
inline void line_end_bits_of(const char* p, uint64_t& carriage_returns, uint64_t& line_feeds) {
  uint64_t cr = 0, lf = 0;
#if defined(__SSE2__)
  const __m128i want_cr = _mm_set1_epi8('\r'), want_lf = _mm_set1_epi8('\n');
  for (size_t i = 0; i < kMapWordBytes; i += sizeof(__m128i)) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    cr |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want_cr)))) << i;
    lf |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want_lf)))) << i;
  }
#else
  for (size_t i = 0; i < kMapWordBytes; ++i) {
    cr |= static_cast<uint64_t>(p[i] == '\r') << i;
    lf |= static_cast<uint64_t>(p[i] == '\n') << i;
  }
#endif
  carriage_returns = cr;
  line_feeds = lf;
}

// The offset of the first byte `first` among the `size` bytes at `p` that
// is followed there by one of `a`, `b` and `c`; `size` when none is. It
// goes 64 bytes at a time, so it may read up to kFindPairReach bytes past
// `size`.
inline constexpr size_t kFindPairReach = kMapWordBytes;
inline size_t find_pair(const char* p, size_t size, char first, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(first), want_a = _mm_set1_epi8(a), want_b = _mm_set1_epi8(b),
                want_c = _mm_set1_epi8(c);
  auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  for (size_t i = 0; i < size; i += kMapWordBytes) {
    // `first` is rare: most blocks hold none, and need no closer look.
    const __m128i any = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(load(p + i), want), _mm_cmpeq_epi8(load(p + i + 16), want)),
        _mm_or_si128(_mm_cmpeq_epi8(load(p + i + 32), want), _mm_cmpeq_epi8(load(p + i + 48), want)));
    if (_mm_movemask_epi8(any) == 0) continue;
    for (size_t j = i; j < i + kMapWordBytes; j += sizeof(__m128i)) {
      const __m128i w = load(p + j + 1);
      const __m128i next = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, want_a), _mm_cmpeq_epi8(w, want_b)),
                                        _mm_cmpeq_epi8(w, want_c));
      const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(load(p + j), want), next);
      if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits))) {
        const size_t at = j + static_cast<size_t>(std::countr_zero(mask));
        return at + 1 < size ? at : size;
      }
    }
  }
  return size;
#else
  for (size_t i = 0; i + 1 < size; ++i)
    if (p[i] == first && (p[i + 1] == a || p[i + 1] == b || p[i + 1] == c)) return i;
  return size;
#endif
}

// The number of bits set in `bits`, in a few steps on any processor.
constexpr size_t count_bits(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<size_t>((bits * 0x0101010101010101u) >> 56);
}

// True when one of the `size` bytes at `p` is `c`. The vector path looks at
// every block before it decides, so that a short text costs one branch.
inline bool holds_byte(const char* p, size_t size, char c) {
#if defined(__SSE2__)
  if (size >= sizeof(__m128i)) {
    const __m128i wanted = _mm_set1_epi8(c);
    __m128i found = _mm_setzero_si128();
    auto test_block = [&](size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      found = _mm_or_si128(found, _mm_cmpeq_epi8(v, wanted));
    };
    for (size_t at = 0; at + sizeof(__m128i) < size; at += sizeof(__m128i)) test_block(at);
    // The last block ends with the text; it may overlap the one before.
    test_block(size - sizeof(__m128i));
    return _mm_movemask_epi8(found) != 0;
  }
#endif
  bool found = false;
  for (size_t i = 0; i < size; ++i) found |= p[i] == c;
  return found;
}

// Copies the bytes at `p` before the first `c` (all `size` bytes when none
// is `c`) to `out` and returns how many they are. It goes sixteen bytes at a
// time, so it may read up to 15 bytes past `size` at `p` and write as many
// past the returned count at `out`: both must have that room.
inline size_t copy_span_before(char* out, const char* p, size_t size, char c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  for (size_t i = 0; i < size; i += sizeof(__m128i)) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    // A `c` past `size` is a byte of the room after the text.
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted))))
      return std::min(i + static_cast<size_t>(std::countr_zero(mask)), size);
  }
  return size;
#else
  size_t i = 0;
  for (; i < size && p[i] != c; ++i) out[i] = p[i];
  return i;
#endif
}

// How many of the `size` bytes at `p` are `c`.
inline size_t count_byte(const char* p, size_t size, char c) {
  size_t count = 0, i = 0;
#if defined(__SSE2__)
  // Each of the sixteen lanes of a byte sum counts up to 255 blocks before
  // the lanes are added up.
  constexpr size_t kBlocksPerSum = 255;
  const __m128i wanted = _mm_set1_epi8(c);
  while (size - i >= sizeof(__m128i)) {
    const size_t blocks = std::min((size - i) / sizeof(__m128i), kBlocksPerSum);
    __m128i sums = _mm_setzero_si128();
    for (size_t b = 0; b < blocks; ++b, i += sizeof(__m128i)) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(v, wanted));
    }
    const __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(total)) + static_cast<size_t>(_mm_extract_epi16(total, 4));
  }
#endif
  for (; i < size; ++i) count += p[i] == c;
  return count;
}

// Copies `size` bytes from `p` to `out` and tells whether they held a line
// feed, in one pass: written lines are short and seldom hold one.
inline bool copy_finding_line_feed(char* out, const char* p, size_t size) {
#if defined(__SSE2__)
  if (size >= sizeof(__m128i)) {
    const __m128i lf = _mm_set1_epi8('\n');
    __m128i found = _mm_setzero_si128();
    auto copy_block = [&](size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v);
      found = _mm_or_si128(found, _mm_cmpeq_epi8(v, lf));
    };
    for (size_t at = 0; at + sizeof(__m128i) < size; at += sizeof(__m128i)) copy_block(at);
    // The last block ends with the text; it may overlap the one before.
    copy_block(size - sizeof(__m128i));
    return _mm_movemask_epi8(found) != 0;
  }
#endif
  bool found = false;
  for (size_t i = 0; i < size; ++i) {
    out[i] = p[i];
    found |= p[i] == '\n';
  }
  return found;
}

}  // namespace rivuvu::platform
