#include "platform/utf8_cp932.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "platform/utf8_host.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rivuvu::platform {
namespace {

// Where the transcoding of one block writes, and what it replaced.
class Cp932Output {
 public:
  Cp932Output(const char* text, char* out) : text_(text), start_(out), at_(out) {}

  void put(Cp932Form form) {
    at_[0] = static_cast<char>(form & 0xFF);
    at_[1] = static_cast<char>(form >> 8);
    at_ += 1 + (form > 0xFF);
  }
  void put_byte(char c) { *at_++ = c; }
  // 〓 for the character or the byte at `from`.
  void substitute(const char* from) {
    if (result_.substitutions++ == 0) result_.first_substitution = static_cast<size_t>(from - text_);
    std::memcpy(at_, kCp932Substitute.data(), kCp932Substitute.size());
    at_ += kCp932Substitute.size();
  }
  // The form of a character: 〓 where CP932 has none, nothing where the
  // converter writes nothing.
  void put_character(Cp932Form form, const char* from) {
    if (form == kNoCp932Form)
      substitute(from);
    else if (form != kEmptyCp932Form)
      put(form);
  }
  char* at() { return at_; }
  void skip(size_t written) { at_ += written; }
  TranscodedBlock result() {
    result_.size = static_cast<size_t>(at_ - start_);
    return result_;
  }

 private:
  const char* text_;
  char* start_;
  char* at_;
  TranscodedBlock result_;
};

constexpr char32_t kFirstSurrogate = 0xD800, kLastSurrogate = 0xDFFF;

unsigned byte_at(const char* p) { return static_cast<unsigned char>(*p); }

char32_t two_byte_code(const char* p) { return ((byte_at(p) & 0x1Fu) << 6) | (byte_at(p + 1) & 0x3Fu); }
char32_t three_byte_code(const char* p) {
  return ((byte_at(p) & 0x0Fu) << 12) | ((byte_at(p + 1) & 0x3Fu) << 6) | (byte_at(p + 2) & 0x3Fu);
}
char32_t four_byte_code(const char* p) {
  return ((byte_at(p) & 0x07u) << 18) | ((byte_at(p + 1) & 0x3Fu) << 12) | ((byte_at(p + 2) & 0x3Fu) << 6) |
         (byte_at(p + 3) & 0x3Fu);
}
// The code point of a valid character of `length` bytes at `p`.
char32_t code_of(const char* p, size_t length) {
  switch (length) {
    case 1: return byte_at(p);
    case 2: return two_byte_code(p);
    case 3: return three_byte_code(p);
    default: return four_byte_code(p);
  }
}

// Transcodes the characters from `p` on until one ends at or past `stop`,
// each by the rules alone; returns where the next one begins.
const char* transcode_characters(const char* p, const char* stop, const char* end, const Cp932Forms& forms,
                                 Cp932Output& out) {
  while (p < stop) {
    const unsigned c = byte_at(p);
    if (c < 0x80) {
      out.put_byte(*p++);
      continue;
    }
    bool incomplete = false;
    const size_t length = utf8_character_length(std::string_view(p, static_cast<size_t>(end - p)), incomplete);
    if (length == 0) {
      out.substitute(p++);
      continue;
    }
    out.put_character(forms.of(code_of(p, length)), p);
    p += length;
  }
  return p;
}

#if defined(__SSE2__)

// Bytes looked at in one step: one bit of a mask for each.
constexpr size_t kChunkBytes = 64;
constexpr size_t kVector = sizeof(__m128i);

__m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store(char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
uint64_t bits_of(__m128i hits, size_t at) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hits))) << at;
}
__m128i at_least(__m128i v, unsigned char low) {
  return _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(low))), v);
}
__m128i equal(__m128i v, unsigned char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))); }

// The classes of a chunk's bytes, one bit per byte, lowest bit first.
struct ChunkMasks {
  uint64_t high = 0;      // above 0x7F
  uint64_t lead = 0;      // 0xC0 and above
  uint64_t lead3 = 0;     // 0xE0 and above
  // A byte of 0xF0 and above (a character beyond U+FFFF, or no lead at
  // all), 0xC0 or 0xC1 (no lead at all), 0xE0 or 0xED (leads whose second
  // byte has a narrower range): the rules decide the chunk.
  bool unusual = false;

  uint64_t continuation() const { return high & ~lead; }
  // The continuation bytes that the leads ask for, within the chunk and
  // (shifted to its start) within the next one, where no byte is unusual.
  uint64_t asked() const { return (lead << 1) | (lead3 << 2); }
  uint64_t asked_of_next() const { return (lead >> 63) | (lead3 >> 62); }
};

ChunkMasks masks_of(const char* p) {
  ChunkMasks m;
  __m128i unusual = _mm_setzero_si128();
  for (size_t at = 0; at < kChunkBytes; at += kVector) {
    const __m128i v = load(p + at);
    m.high |= bits_of(v, at);
    m.lead |= bits_of(at_least(v, 0xC0), at);
    m.lead3 |= bits_of(at_least(v, 0xE0), at);
    const __m128i c0_c1 = equal(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))), 0xC0);
    unusual = _mm_or_si128(unusual, _mm_or_si128(_mm_or_si128(at_least(v, 0xF0), c0_c1),
                                                 _mm_or_si128(equal(v, 0xE0), equal(v, 0xED))));
  }
  m.unusual = _mm_movemask_epi8(unusual) != 0;
  return m;
}

// Copies the `size` bytes at `from` sixteen at a time: reads and writes up
// to 15 bytes past them.
void copy_in_vectors(char* to, const char* from, size_t size) {
  store(to, load(from));
  for (size_t at = kVector; at < size; at += kVector) store(to + at, load(from + at));
}

#endif

}  // namespace

size_t utf8_character_length(std::string_view bytes, bool& incomplete) {
  incomplete = false;
  if (bytes.empty()) return 0;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char c = byte(0);
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;  // no overlong form
    if (c == 0xED) high = 0x9F;  // no surrogate
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) {
      incomplete = true;
      return 0;
    }
    const unsigned char d = byte(k);
    if (k == 1 ? (d < low || d > high) : (d < 0x80 || d > 0xBF)) return 0;
  }
  return length;
}

const Cp932Forms& cp932_forms() {
  static const std::unique_ptr<Cp932Forms> forms = [] {
    auto table = std::make_unique_for_overwrite<Cp932Forms>();
    host::Cp932Converter converter;
    for (char32_t c = 0; c < Cp932Forms::kBasicEnd; ++c)
      table->basic[c] = c >= kFirstSurrogate && c <= kLastSurrogate ? kNoCp932Form : converter.form_of(c);
    for (char32_t c = Cp932Forms::kTagsStart; c < Cp932Forms::kTagsEnd; ++c)
      table->tags[c - Cp932Forms::kTagsStart] = converter.form_of(c);
    return table;
  }();
  return *forms;
}

TranscodedBlock transcode_utf8_block(std::string_view text, char* out_bytes) {
  const Cp932Forms& forms = cp932_forms();
  const char* p = text.data();
  const char* const end = p + text.size();
  Cp932Output out(p, out_bytes);
#if defined(__SSE2__)
  // Chunk by chunk while the next chunk is whole too: a chunk of valid
  // characters of two and three bytes, none unusual, is transcoded lead by
  // lead, with the ASCII between them copied in vectors; any other chunk
  // character by character by the rules. `done` is where the bytes not yet
  // written begin: only ASCII lies between it and the next lead.
  if (text.size() >= 2 * kChunkBytes) {
    const char* done = p;
    char* to = out.at();  // kept apart from `out` while the chunks run
    // The bytes at the chunk's start that a character before it took.
    uint64_t taken = 0;
    ChunkMasks next = masks_of(p);
    for (; end - p >= static_cast<std::ptrdiff_t>(2 * kChunkBytes); p += kChunkBytes) {
      const ChunkMasks m = next;
      next = masks_of(p + kChunkBytes);
      if (m.unusual || (m.asked() | taken) != m.continuation() || (m.asked_of_next() & ~next.continuation()) != 0) {
        const size_t ascii = static_cast<size_t>(std::max(done, p) - done);
        copy_in_vectors(to, done, ascii);
        out.skip(static_cast<size_t>(to - out.at()) + ascii);
        done = transcode_characters(std::max(done, p), p + kChunkBytes, end, forms, out);
        to = out.at();
        taken = (uint64_t{1} << (done - (p + kChunkBytes))) - 1;
        continue;
      }
      taken = m.asked_of_next();
      for (uint64_t leads = m.lead; leads != 0; leads &= leads - 1) {
        const char* lead = p + std::countr_zero(leads);
        const size_t ascii = static_cast<size_t>(lead - done);
        copy_in_vectors(to, done, ascii);
        to += ascii;
        const bool three = byte_at(lead) >= 0xE0;
        const Cp932Form form = forms.basic[three ? three_byte_code(lead) : two_byte_code(lead)];
        done = lead + 2 + three;
        if (form >= kEmptyCp932Form) {
          out.skip(static_cast<size_t>(to - out.at()));
          out.put_character(form, lead);
          to = out.at();
          continue;
        }
        to[0] = static_cast<char>(form & 0xFF);
        to[1] = static_cast<char>(form >> 8);
        to += 1 + (form > 0xFF);
      }
    }
    const size_t ascii = static_cast<size_t>(std::max(p, done) - done);
    copy_in_vectors(to, done, ascii);
    out.skip(static_cast<size_t>(to - out.at()) + ascii);
    p = std::max(p, done);
  }
#endif
  transcode_characters(p, end, end, forms, out);
  return out.result();
}

Utf8Prefix utf8_valid_prefix(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  Utf8Prefix prefix;
  // Walks the characters from `from` on until one begins at or past
  // `stop`; where the next one begins, or nothing at a byte out of place.
  const auto walk = [&](const char* from, const char* stop) -> const char* {
    while (from < stop) {
      if (byte_at(from) < 0x80) {
        ++from;
        continue;
      }
      prefix.beyond_ascii = true;
      bool incomplete = false;
      const size_t length = utf8_character_length(std::string_view(from, static_cast<size_t>(end - from)), incomplete);
      if (length == 0) {
        prefix.valid = static_cast<size_t>(from - text.data());
        return nullptr;
      }
      from += length;
    }
    return from;
  };
#if defined(__SSE2__)
  // As the transcoding goes: a plain chunk needs no look at its characters.
  if (text.size() >= 2 * kChunkBytes) {
    const char* next_character = p;
    uint64_t taken = 0;
    ChunkMasks next = masks_of(p);
    for (; end - p >= static_cast<std::ptrdiff_t>(2 * kChunkBytes); p += kChunkBytes) {
      const ChunkMasks m = next;
      next = masks_of(p + kChunkBytes);
      prefix.beyond_ascii |= m.high != 0;
      if (m.unusual || (m.asked() | taken) != m.continuation() || (m.asked_of_next() & ~next.continuation()) != 0) {
        next_character = walk(std::max(next_character, p), p + kChunkBytes);
        if (!next_character) return prefix;
        taken = (uint64_t{1} << (next_character - (p + kChunkBytes))) - 1;
        continue;
      }
      taken = m.asked_of_next();
      next_character = p + kChunkBytes + std::countr_one(taken);
    }
    p = std::max(p, next_character);
  }
#endif
  if (!walk(p, end)) return prefix;
  prefix.valid = text.size();
  return prefix;
}

size_t utf8_unfinished_tail(std::string_view text) {
  // The last byte that begins a character, among the last three.
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
    if (c >= 0x80 && c <= 0xBF) continue;
    bool incomplete = false;
    utf8_character_length(text.substr(text.size() - back), incomplete);
    return incomplete ? back : 0;
  }
  return 0;
}

}  // namespace rivuvu::platform
