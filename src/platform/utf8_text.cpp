#include "platform/utf8_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <stop_token>
#include <vector>

#include "platform/byte_scan.h"
#include "platform/encoding.h"
#include "platform/host_file.h"
#include "platform/utf8_host.h"

namespace rivuvu::platform {
namespace {

// Block size of the reads and writes; unrelated to the line sizes.
constexpr size_t kBlockBytes = 1 << 18;
// The examination's first read: most job files and many documents end
// within it, and need no block of the full size.
constexpr size_t kFirstBlockBytes = 1 << 14;
// Every input byte gives at most this many output bytes: a 〓 for one
// invalid byte is the most.
constexpr size_t kMostOutputPerByte = kCp932Substitute.size();

// The text's part of a block: the bytes before a Ctrl-Z, which ends the
// text. `ended` tells whether one was there.
size_t text_bytes(const char* block, size_t size, bool& ended) {
  const void* stop = std::memchr(block, kDosEndOfFile, size);
  ended = stop != nullptr;
  return ended ? static_cast<size_t>(static_cast<const char*>(stop) - block) : size;
}

// Bytes looked at in one step: one bit of a mask for each.
constexpr size_t kChunkBytes = 64;
constexpr uint64_t kEvenBits = 0x5555555555555555ull;

// The classes of kChunkBytes bytes that each check below needs, one bit per
// byte, lowest bit first. Each check has its own, so that a check that has
// ended costs nothing more.
struct ShiftJisMasks {
  uint64_t line_feed = 0;
  uint64_t lead = 0;          // 0x81 to 0x9F, 0xE0 to 0xFC
  uint64_t bad_single = 0;    // 0x80, 0xA0, 0xFD to 0xFF
  uint64_t good_second = 0;   // 0x40 to 0x7E, 0x80 to 0xFC
};
struct Utf8Masks {
  uint64_t high = 0;          // above 0x7F
  uint64_t continuation = 0;  // 0x80 to 0xBF
  uint64_t lead2 = 0, lead3 = 0, lead4 = 0;  // 0xC2 to 0xDF, 0xE0 to 0xEF, 0xF0 to 0xF4
  uint64_t never = 0;         // 0xC0, 0xC1, 0xF5 to 0xFF
  uint64_t e0 = 0, ed = 0, f0 = 0, f4 = 0;  // leads whose second byte has a narrower range
  uint64_t below_a0 = 0, below_90 = 0;      // continuations 0x80 to 0x9F, 0x80 to 0x8F
};

#if defined(__SSE2__)
// 0xFF in each byte of v that lies in [low, high].
inline __m128i bytes_in_range(__m128i v, unsigned char low, unsigned char high) {
  const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
  return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(high - low))), d);
}
inline __m128i bytes_equal(__m128i v, unsigned char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))); }
inline __m128i either(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
inline uint64_t bits_of(__m128i hits, size_t at) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hits))) << at;
}
inline __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#else
inline uint64_t bit_if(bool yes, size_t at) { return yes ? uint64_t{1} << at : 0; }
constexpr bool in_range(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }
#endif

ShiftJisMasks shift_jis_masks_of(const char* p) {
  ShiftJisMasks m;
#if defined(__SSE2__)
  for (size_t at = 0; at < kChunkBytes; at += sizeof(__m128i)) {
    const __m128i v = load(p + at);
    m.line_feed |= bits_of(bytes_equal(v, '\n'), at);
    m.lead |= bits_of(either(bytes_in_range(v, 0x81, 0x9F), bytes_in_range(v, 0xE0, 0xFC)), at);
    m.bad_single |= bits_of(either(either(bytes_equal(v, 0x80), bytes_equal(v, 0xA0)), bytes_in_range(v, 0xFD, 0xFF)), at);
    m.good_second |= bits_of(either(bytes_in_range(v, 0x40, 0x7E), bytes_in_range(v, 0x80, 0xFC)), at);
  }
#else
  for (size_t at = 0; at < kChunkBytes; ++at) {
    const unsigned char c = static_cast<unsigned char>(p[at]);
    m.line_feed |= bit_if(c == '\n', at);
    m.lead |= bit_if(is_lead_byte(c), at);
    m.bad_single |= bit_if(c == 0x80 || c == 0xA0 || c >= 0xFD, at);
    m.good_second |= bit_if(in_range(c, 0x40, 0x7E) || in_range(c, 0x80, 0xFC), at);
  }
#endif
  return m;
}

Utf8Masks utf8_masks_of(const char* p) {
  Utf8Masks m;
#if defined(__SSE2__)
  for (size_t at = 0; at < kChunkBytes; at += sizeof(__m128i)) {
    const __m128i v = load(p + at);
    const uint64_t high = bits_of(v, at);
    if (high == 0) continue;  // ASCII: no other class
    m.high |= high;
    m.continuation |= bits_of(bytes_in_range(v, 0x80, 0xBF), at);
    m.lead2 |= bits_of(bytes_in_range(v, 0xC2, 0xDF), at);
    m.lead3 |= bits_of(bytes_in_range(v, 0xE0, 0xEF), at);
    m.lead4 |= bits_of(bytes_in_range(v, 0xF0, 0xF4), at);
    m.never |= bits_of(either(bytes_in_range(v, 0xC0, 0xC1), bytes_in_range(v, 0xF5, 0xFF)), at);
    m.e0 |= bits_of(bytes_equal(v, 0xE0), at);
    m.ed |= bits_of(bytes_equal(v, 0xED), at);
    m.f0 |= bits_of(bytes_equal(v, 0xF0), at);
    m.f4 |= bits_of(bytes_equal(v, 0xF4), at);
    m.below_a0 |= bits_of(bytes_in_range(v, 0x80, 0x9F), at);
    m.below_90 |= bits_of(bytes_in_range(v, 0x80, 0x8F), at);
  }
#else
  for (size_t at = 0; at < kChunkBytes; ++at) {
    const unsigned char c = static_cast<unsigned char>(p[at]);
    m.high |= bit_if(c >= 0x80, at);
    m.continuation |= bit_if(in_range(c, 0x80, 0xBF), at);
    m.lead2 |= bit_if(in_range(c, 0xC2, 0xDF), at);
    m.lead3 |= bit_if(in_range(c, 0xE0, 0xEF), at);
    m.lead4 |= bit_if(in_range(c, 0xF0, 0xF4), at);
    m.never |= bit_if(c == 0xC0 || c == 0xC1 || c >= 0xF5, at);
    m.e0 |= bit_if(c == 0xE0, at);
    m.ed |= bit_if(c == 0xED, at);
    m.f0 |= bit_if(c == 0xF0, at);
    m.f4 |= bit_if(c == 0xF4, at);
    m.below_a0 |= bit_if(in_range(c, 0x80, 0x9F), at);
    m.below_90 |= bit_if(in_range(c, 0x80, 0x8F), at);
  }
#endif
  return m;
}

// Checks UTF-8 chunk by chunk: every continuation byte stands exactly where
// a lead byte before it asks for one, and the second bytes after E0, ED, F0
// and F4 keep out overlong forms, surrogates and what lies past U+10FFFF.
class Utf8Check {
 public:
  // False at the first chunk that is not UTF-8.
  bool feed(const Utf8Masks& m) {
    const uint64_t asked = (m.lead2 << 1) | (m.lead3 << 1) | (m.lead3 << 2) | (m.lead4 << 1) | (m.lead4 << 2) |
                           (m.lead4 << 3) | asked_carry_;
    const uint64_t after_e0 = (m.e0 << 1) | e0_carry_, after_ed = (m.ed << 1) | ed_carry_;
    const uint64_t after_f0 = (m.f0 << 1) | f0_carry_, after_f4 = (m.f4 << 1) | f4_carry_;
    asked_carry_ = (m.lead2 >> 63) | (m.lead3 >> 63) | (m.lead3 >> 62) | (m.lead4 >> 63) | (m.lead4 >> 62) |
                   (m.lead4 >> 61);
    e0_carry_ = m.e0 >> 63;
    ed_carry_ = m.ed >> 63;
    f0_carry_ = m.f0 >> 63;
    f4_carry_ = m.f4 >> 63;
    const uint64_t narrow = (after_e0 & m.below_a0) | (after_ed & m.continuation & ~m.below_a0) |
                            (after_f0 & m.below_90) | (after_f4 & m.continuation & ~m.below_90);
    return asked == m.continuation && (m.never | narrow) == 0;
  }
  // False when the text ended inside a character.
  bool finish() const { return asked_carry_ == 0; }

 private:
  uint64_t asked_carry_ = 0;  // continuations that the last chunk asks of the next
  uint64_t e0_carry_ = 0, ed_carry_ = 0, f0_carry_ = 0, f4_carry_ = 0;
};

// Checks that text has the form of Shift-JIS, chunk by chunk. Which bytes
// are second bytes follows from the runs of lead bytes: in a run, every
// other byte from its start is a lead, and each lead takes the byte after
// it, whatever that is.
class ShiftJisFormCheck {
 public:
  // False at the first byte out of form; line() is then its line. `size`
  // bytes of the chunk are text; the rest are zero.
  bool feed(const ShiftJisMasks& m, size_t size) {
    const uint64_t text = size == kChunkBytes ? ~uint64_t{0} : (uint64_t{1} << size) - 1;
    const uint64_t second = second_bytes(m.lead);
    const uint64_t bad = ((second & ~m.good_second) | (~second & m.bad_single)) & text;
    if (bad != 0) {
      const uint64_t before = (uint64_t{1} << std::countr_zero(bad)) - 1;
      line_feeds_ += static_cast<uint64_t>(std::popcount(m.line_feed & before));
      return false;
    }
    line_feeds_ += static_cast<uint64_t>(std::popcount(m.line_feed & text));
    // After the last byte of the text a lead waits for its second byte.
    if (size < kChunkBytes) second_carry_ = (second >> size) & 1;
    return true;
  }
  // False when the text ends with a lead byte.
  bool finish() const { return second_carry_ == 0; }
  uint64_t line() const { return line_feeds_ + 1; }

 private:
  // The second bytes among the chunk's bytes, given its lead-byte class.
  uint64_t second_bytes(uint64_t lead) {
    lead &= ~second_carry_;  // the first byte is taken by a lead before it
    const uint64_t follows_lead = (lead << 1) | second_carry_;
    // A run that starts on an odd bit is lifted to the bit after it by the
    // addition, which flips the alternation for the runs that start on
    // even bits.
    const uint64_t odd_starts = lead & ~kEvenBits & ~follows_lead;
    uint64_t even_started;
    second_carry_ = __builtin_add_overflow(odd_starts, lead, &even_started) ? 1 : 0;
    return (kEvenBits ^ (even_started << 1)) & follows_lead;
  }

  uint64_t second_carry_ = 0;  // the next chunk's first byte is a second byte
  uint64_t line_feeds_ = 0;
};

uint64_t line_feeds_in(std::string_view text) {
  return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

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

// Reads a file's text block by block and runs both checks over it, as far
// as asked; a later run goes on where the last one stopped.
class TextExaminer {
 public:
  // The block is not cleared first: only the bytes read and the zeros after
  // them are ever looked at.
  explicit TextExaminer(const std::string& name)
      : file_(name), block_(std::make_unique_for_overwrite<char[]>(kFirstBlockBytes + kChunkBytes)) {}
  bool is_open() const { return file_.is_open(); }

  // Looks at the text until both checks are done, or until the UTF-8 check
  // is (`until_decided`), or until `stop` is asked. False on a read error.
  bool run(bool until_decided, const std::stop_token& stop = {}) {
    while ((checking_utf8_ || checking_sjis_) && !(until_decided && !checking_utf8_)) {
      if (at_ >= size_) {
        if (ended_) {
          finish();
          return true;
        }
        if (stop.stop_requested()) return true;
        if (!next_block()) return false;
        if (form_.byte_order_mark) return true;
        continue;
      }
      check_chunk(block_.get() + at_, std::min(kChunkBytes, size_ - at_));
      at_ += kChunkBytes;
    }
    return true;
  }
  const TextForm& form() const { return form_; }

 private:
  bool next_block() {
    if (!first_ && block_bytes_ < kBlockBytes) {
      block_bytes_ = kBlockBytes;
      block_ = std::make_unique_for_overwrite<char[]>(kBlockBytes + kChunkBytes);
    }
    const int64_t got = file_.read_block(block_.get(), block_bytes_);
    if (got < 0) return false;
    size_ = text_bytes(block_.get(), static_cast<size_t>(got), ended_);
    // Only the last read of the file is short.
    if (static_cast<size_t>(got) < block_bytes_) ended_ = true;
    at_ = 0;
    // The last chunk of the text is filled up with zero bytes.
    std::memset(block_.get() + size_, 0, kChunkBytes);
    if (first_ && std::string_view(block_.get(), size_).starts_with(kUtf8ByteOrderMark))
      form_.byte_order_mark = true;
    first_ = false;
    return true;
  }
  void check_chunk(const char* chunk, size_t size) {
    if (checking_sjis_ && !sjis_.feed(shift_jis_masks_of(chunk), size)) {
      form_.first_non_sjis_line = sjis_.line();
      checking_sjis_ = false;
    }
    if (checking_utf8_) {
      const Utf8Masks masks = utf8_masks_of(chunk);
      form_.beyond_ascii |= masks.high != 0;
      if (!utf8_.feed(masks)) checking_utf8_ = form_.utf8 = false;
    }
  }
  void finish() {
    if (checking_utf8_ && !utf8_.finish()) form_.utf8 = false;
    if (checking_sjis_ && !sjis_.finish()) form_.first_non_sjis_line = sjis_.line();
    checking_utf8_ = checking_sjis_ = false;
  }

  BlockFile file_;
  size_t block_bytes_ = kFirstBlockBytes;
  std::unique_ptr<char[]> block_;
  size_t size_ = 0, at_ = 0;  // text bytes in the block, and the next chunk's start
  bool ended_ = false, first_ = true;
  Utf8Check utf8_;
  ShiftJisFormCheck sjis_;
  bool checking_utf8_ = true, checking_sjis_ = true;
  TextForm form_;
};

BlockFile::~BlockFile() {
  if (file_.is_open()) host::close_file(file_);
}

int64_t BlockFile::read_block(char* into, size_t size) const {
  size_t got = 0;
  while (got < size) {
    const int64_t n = host::read_some(file_, into + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got);
}

std::optional<TextForm> examine_text_file(const std::string& name) {
  TextExaminer examiner(name);
  if (!examiner.is_open() || !examiner.run(false)) return std::nullopt;
  return examiner.form();
}

DocumentExamination::DocumentExamination(const std::string& name) {
  auto examiner = std::make_shared<TextExaminer>(name);
  if (!examiner->is_open() || !examiner->run(true)) return;
  readable_ = true;
  utf8_ = examiner->form().reads_as_utf8();
  if (utf8_) return;
  const std::stop_token stop = stop_.get_token();
  on_thread_ = form_check_.try_start([examiner, stop, this] {
    if (examiner->run(false, stop) && !stop.stop_requested()) first_non_sjis_line_ = examiner->form().first_non_sjis_line;
  });
  if (!on_thread_) unchecked_ = std::move(examiner);
}

DocumentExamination::~DocumentExamination() = default;

uint64_t DocumentExamination::first_non_sjis_line() {
  if (on_thread_) {
    on_thread_ = false;
    form_check_.join();
  } else if (unchecked_) {
    const std::shared_ptr<TextExaminer> examiner = std::move(unchecked_);
    if (examiner->run(false)) first_non_sjis_line_ = examiner->form().first_non_sjis_line;
  }
  return first_non_sjis_line_;
}

void Utf8ToCp932Stream::feed(std::string_view piece, std::string& out) {
  std::string joined;
  if (!held_.empty()) {
    joined = held_ + std::string(piece);
    held_.clear();
    piece = joined;
  }
  if (piece.empty()) return;
  if (at_start_) {
    if (piece.size() < kUtf8ByteOrderMark.size() && kUtf8ByteOrderMark.starts_with(piece)) {
      held_.assign(piece);
      return;
    }
    if (piece.starts_with(kUtf8ByteOrderMark)) piece.remove_prefix(kUtf8ByteOrderMark.size());
    at_start_ = false;
  }
  convert(piece, false, out);
}

void Utf8ToCp932Stream::finish(std::string& out) {
  const std::string rest = std::move(held_);
  held_.clear();
  at_start_ = false;
  convert(rest, true, out);
}

void Utf8ToCp932Stream::convert(std::string_view text, bool last, std::string& out) {
  const size_t base = out.size();
  out.resize(base + text.size() * kMostOutputPerByte + kCp932Substitute.size());
  const char* in = text.data();
  size_t in_left = text.size();
  char* to = out.data() + base;
  size_t to_left = out.size() - base;
  while (in_left > 0) {
    const ConversionStop stop = converter_.convert(in, in_left, to, to_left);
    if (stop == ConversionStop::Done) break;
    if (stop == ConversionStop::OutputFull) {
      const size_t used = static_cast<size_t>(to - out.data());
      out.resize(out.size() * 2);
      to = out.data() + used;
      to_left = out.size() - used;
      continue;
    }
    if (stop == ConversionStop::Incomplete && !last) {
      held_.assign(in, in_left);  // a character that the next piece completes
      break;
    }
    // Not UTF-8 (or a character cut off by the end), or a character
    // that CP932 cannot hold: 〓 for the character or for the one byte.
    bool incomplete = false;
    const size_t length = utf8_character_length(std::string_view(in, in_left), incomplete);
    count_substitution(text, static_cast<size_t>(in - text.data()));
    std::memcpy(to, kCp932Substitute.data(), kCp932Substitute.size());
    to += kCp932Substitute.size();
    to_left -= kCp932Substitute.size();
    const size_t skip = length > 0 ? length : 1;
    in += skip;
    in_left -= skip;
  }
  out.resize(static_cast<size_t>(to - out.data()));
  // Lines are counted only until the first 〓 has its line; held bytes hold
  // no line feed.
  if (substituted_.count == 0) line_feeds_ += line_feeds_in(text);
}

void Utf8ToCp932Stream::count_substitution(std::string_view text, size_t at) {
  if (substituted_.count++ == 0) substituted_.first_line = line_feeds_ + line_feeds_in(text.substr(0, at)) + 1;
}

TranscodeResult transcode_utf8_file(const std::string& from, NativeFile to, Substitutions& substituted) {
  BlockFile file(from);
  if (!file.is_open()) return TranscodeResult::ReadFailed;
  Utf8ToCp932Stream stream;
  // Only the bytes read are looked at: the block is not cleared first.
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlockBytes);
  std::string out;
  bool ended = false;
  while (!ended) {
    const int64_t got = file.read_block(block.get(), kBlockBytes);
    if (got < 0) return TranscodeResult::ReadFailed;
    if (got == 0) break;
    const size_t size = text_bytes(block.get(), static_cast<size_t>(got), ended);
    out.clear();
    stream.feed(std::string_view(block.get(), size), out);
    if (!host::write_all(to, out)) return TranscodeResult::WriteFailed;
  }
  out.clear();
  stream.finish(out);
  if (!host::write_all(to, out)) return TranscodeResult::WriteFailed;
  substituted = stream.substitutions();
  return TranscodeResult::Done;
}

}  // namespace rivuvu::platform
