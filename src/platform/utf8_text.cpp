#include "platform/utf8_text.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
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

// The text's part of a block: the bytes before a Ctrl-Z, which ends the
// text. `ended` tells whether one was there.
size_t text_bytes(const char* block, size_t size, bool& ended) {
  const void* stop = std::memchr(block, kDosEndOfFile, size);
  ended = stop != nullptr;
  return ended ? static_cast<size_t>(static_cast<const char*>(stop) - block) : size;
}

// Bytes looked at in one step: one bit of a mask for each.
constexpr size_t kChunkBytes = 64;
// Bytes of the longest UTF-8 character.
constexpr size_t kLongestCharacter = 4;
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


}  // namespace

// Reads a file's text block by block and runs both checks over it, as far
// as asked; a later run goes on where the last one stopped.
class TextExaminer {
 public:
  // The block is not cleared first: only the bytes read and the zeros after
  // them are ever looked at.
  explicit TextExaminer(const std::string& name)
      : file_(name), block_(std::make_unique_for_overwrite<char[]>(kFirstBlockBytes + kChunkBytes)) {}
  bool is_open() const { return file_.is_open(); }

  // How far a run goes.
  enum class Until {
    FirstBlock,  // the first block is looked at, or both checks are done
    Decided,     // the UTF-8 check is done
    Done,        // both checks are done
  };

  // Looks at the text as far as `until` says, or until `stop` is asked. False
  // on a read error.
  bool run(Until until, const std::stop_token& stop = {}) {
    while ((checking_utf8_ || checking_sjis_) && !(until == Until::Decided && !checking_utf8_)) {
      if (at_ >= size_) {
        if (ended_) {
          finish();
          return true;
        }
        if (stop.stop_requested() || (until == Until::FirstBlock && !first_)) return true;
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
  // True once it is known whether the text reads as UTF-8.
  bool decided() const { return !checking_utf8_ || form_.byte_order_mark; }
  // Ends the UTF-8 check with what a check of the whole text found.
  void settle_utf8(bool utf8, bool beyond_ascii) {
    checking_utf8_ = false;
    form_.utf8 = utf8;
    form_.beyond_ascii = beyond_ascii;
  }
  std::optional<uint64_t> file_size() const { return file_.size(); }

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

bool BlockFile::seek(uint64_t offset) const { return host::seek_to(file_, offset); }

std::optional<uint64_t> BlockFile::size() const {
  const std::optional<FileStamp> stamp = host::stamp_of_file(file_);
  if (!stamp) return std::nullopt;
  return stamp->size;
}

namespace {

// A long document's UTF-8 check runs in parts of at least this many bytes
// (a whole number of chunks), at most this many at once.
constexpr uint64_t kRangeBytes = uint64_t{8} << 20;
constexpr size_t kMostRanges = 8;
// The reads of one part: a block of the full size for each of them would
// count in the run's peak memory for little gain.
constexpr size_t kRangeBlockBytes = 1 << 16;

}  // namespace

std::vector<uint64_t> utf8_check_parts(uint64_t size) {
  const uint64_t parts = std::clamp<uint64_t>(size / kRangeBytes, 1, kMostRanges);
  const uint64_t part = size / parts / kChunkBytes * kChunkBytes;
  std::vector<uint64_t> starts;
  for (uint64_t k = 0; k < parts; ++k) starts.push_back(k * part);
  return starts;
}

namespace {

// What the UTF-8 check found in one part of a file.
struct RangeForm {
  bool read = true;          // false: a read failed
  bool utf8 = true;          // no byte of the part's text is out of place
  bool beyond_ascii = false;
  bool ends_text = false;    // the text ends in the part (a Ctrl-Z, or the file ended early)
};

// How many bytes at the start of text after `before` (its last bytes, up to
// three) a character that begins in them takes.
size_t bytes_taken_after(std::string_view before) {
  for (size_t back = 1; back <= before.size() && back < kLongestCharacter; ++back) {
    const unsigned char c = static_cast<unsigned char>(before[before.size() - back]);
    if (c >= 0x80 && c <= 0xBF) continue;
    const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    return length > back ? length - back : 0;
  }
  return 0;
}

// The UTF-8 check of the characters that begin in the bytes [from, to) of a
// file: one that begins before `from` is the check of the part before, one
// that goes on past `to` is checked here. `settled` is the least offset
// where a check found the text's end or a byte out of place: a part that
// begins past it decides nothing, and stops.
RangeForm check_utf8_range(const std::string& name, uint64_t from, uint64_t to, std::atomic<uint64_t>& settled) {
  RangeForm form;
  const auto settle = [&](uint64_t at) {
    uint64_t was = settled.load();
    while (at < was && !settled.compare_exchange_weak(was, at)) {
    }
  };
  BlockFile file(name);
  // The start of a character that a block ends with is carried to the
  // front of the next one; the last block takes what its last character
  // may need of the next part.
  const std::unique_ptr<char[]> block =
      std::make_unique_for_overwrite<char[]>(kRangeBlockBytes + 2 * (kLongestCharacter - 1));
  const size_t back = static_cast<size_t>(std::min<uint64_t>(from, kLongestCharacter - 1));
  if (!file.is_open() || !file.seek(from - back) || file.read_block(block.get(), back) != static_cast<int64_t>(back)) {
    form.read = false;
    return form;
  }
  uint64_t at = from + bytes_taken_after(std::string_view(block.get(), back));
  if (!file.seek(at)) {
    form.read = false;
    return form;
  }
  size_t carried = 0;
  while (at < to) {
    if (settled.load() < from) return form;
    // The last block of the part takes the bytes that its last character
    // may need from the next.
    const uint64_t left = to - at;
    const bool last = left <= kRangeBlockBytes;
    const size_t wanted = last ? static_cast<size_t>(left) + kLongestCharacter - 1 : kRangeBlockBytes;
    const int64_t got = file.read_block(block.get() + carried, wanted);
    if (got < 0) {
      form.read = false;
      return form;
    }
    bool ended = false;
    const size_t size = carried + text_bytes(block.get() + carried, static_cast<size_t>(got), ended);
    // A part that the file or a Ctrl-Z ends before `to` ends the text.
    const uint64_t start = at - carried;  // the block's offset in the file
    form.ends_text = start + size < to && (ended || static_cast<size_t>(got) < wanted);
    std::string_view text(block.get(), size);
    const size_t tail = last || form.ends_text ? 0 : utf8_unfinished_tail(text);
    text.remove_suffix(tail);
    const Utf8Prefix prefix = utf8_valid_prefix(text);
    form.beyond_ascii |= prefix.beyond_ascii;
    // Only the characters that begin before `to` count.
    if (prefix.valid < text.size() && start + prefix.valid < to) {
      form.utf8 = false;
      settle(start + prefix.valid);
      return form;
    }
    if (form.ends_text) {
      settle(start + size);
      return form;
    }
    if (last) break;
    std::memmove(block.get(), block.get() + text.size(), tail);
    carried = tail;
    at = start + text.size() + tail;
  }
  return form;
}

// What the UTF-8 check of a whole text found.
struct Utf8Verdict {
  bool utf8 = true, beyond_ascii = false;
};

// Checks the text of a file of `size` bytes in the parts that begin at
// `starts`, each on a thread of its own where the host gives one. Nothing
// when a read failed.
std::optional<Utf8Verdict> utf8_verdict_by_ranges(const std::string& name, uint64_t size,
                                                  const std::vector<uint64_t>& starts) {
  const size_t ranges = starts.size();
  const auto start_of = [&](size_t k) { return k == ranges ? size : starts[k]; };
  std::vector<RangeForm> forms(ranges);
  std::vector<bool> on_thread(ranges, false);
  std::atomic<uint64_t> settled{std::numeric_limits<uint64_t>::max()};
  const auto check_part = [&](size_t k) { forms[k] = check_utf8_range(name, start_of(k), start_of(k + 1), settled); };
  {
    ThreadCrew crew{[] {}};
    for (size_t k = 1; k < ranges; ++k) on_thread[k] = crew.try_start([&check_part, k] { check_part(k); });
    for (size_t k = 0; k < ranges; ++k)
      if (!on_thread[k]) check_part(k);
    crew.join();
  }
  // The parts in the order of the text, up to the one where it ends.
  Utf8Verdict verdict;
  for (const RangeForm& form : forms) {
    if (!form.read) return std::nullopt;
    verdict.beyond_ascii |= form.beyond_ascii;
    if (!form.utf8) {
      verdict.utf8 = false;
      break;
    }
    if (form.ends_text) break;
  }
  return verdict;
}

}  // namespace

int64_t BlockFile::read_block(char* into, size_t size) const { return host::read_fully(file_, into, size); }

std::optional<TextForm> examine_text_file(const std::string& name) {
  TextExaminer examiner(name);
  if (!examiner.is_open() || !examiner.run(TextExaminer::Until::Done)) return std::nullopt;
  return examiner.form();
}

DocumentExamination::DocumentExamination(const std::string& name) {
  auto examiner = std::make_shared<TextExaminer>(name);
  if (!examiner->is_open() || !examiner->run(TextExaminer::Until::FirstBlock)) return;
  if (!examiner->decided()) {
    // Most documents that are not UTF-8 show it in their first block; a
    // long one that may be is looked at in parts at once.
    const std::optional<uint64_t> size = examiner->file_size();
    const std::vector<uint64_t> parts = utf8_check_parts(size.value_or(0));
    if (parts.size() > 1) {
      const std::optional<Utf8Verdict> verdict = utf8_verdict_by_ranges(name, *size, parts);
      if (!verdict) return;
      examiner->settle_utf8(verdict->utf8, verdict->beyond_ascii);
    } else if (!examiner->run(TextExaminer::Until::Decided)) {
      return;
    }
  }
  readable_ = true;
  utf8_ = examiner->form().reads_as_utf8();
  if (utf8_) return;
  const std::stop_token stop = stop_.get_token();
  on_thread_ = form_check_.try_start([examiner, stop, this] {
    if (examiner->run(TextExaminer::Until::Done, stop) && !stop.stop_requested())
      first_non_sjis_line_ = examiner->form().first_non_sjis_line;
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
    if (examiner->run(TextExaminer::Until::Done)) first_non_sjis_line_ = examiner->form().first_non_sjis_line;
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
  const size_t tail = utf8_unfinished_tail(piece);
  held_.assign(piece.substr(piece.size() - tail));
  convert(piece.substr(0, piece.size() - tail), out);
}

void Utf8ToCp932Stream::finish(std::string& out) {
  const std::string rest = std::move(held_);
  held_.clear();
  at_start_ = false;
  convert(rest, out);
}

void Utf8ToCp932Stream::convert(std::string_view text, std::string& out) {
  const size_t base = out.size();
  out.resize(base + cp932_room_for(text.size()));
  const TranscodedBlock done = transcode_utf8_block(text, out.data() + base);
  out.resize(base + done.size);
  tally_.add(done.substitutions,
             static_cast<uint64_t>(std::count(text.begin(),
                                              text.begin() + static_cast<std::ptrdiff_t>(
                                                                 done.substitutions > 0 ? done.first_substitution
                                                                                        : text.size()),
                                              '\n')));
}

TranscodeResult transcode_utf8_file(const std::string& from, NativeFile to, Substitutions& substituted) {
  BlockFile file(from);
  if (!file.is_open()) return TranscodeResult::ReadFailed;
  TextDecoding decoding(*text_code_row(TextCode::Utf8), file.file(), TextDecoding::Ahead::InReads);
  // Only the bytes read are looked at: the block is not cleared first.
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlockBytes);
  for (;;) {
    const int64_t got = decoding.read_some(block.get(), kBlockBytes);
    if (got < 0) return TranscodeResult::ReadFailed;
    if (got == 0) break;
    if (!host::write_all(to, std::string_view(block.get(), static_cast<size_t>(got))))
      return TranscodeResult::WriteFailed;
  }
  substituted = decoding.substitutions();
  return TranscodeResult::Done;
}

}  // namespace rivuvu::platform
