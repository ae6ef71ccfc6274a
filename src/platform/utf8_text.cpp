#include "platform/utf8_text.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/byte_scan.h"
#include "platform/encoding.h"
#include "platform/fs.h"

namespace rivuvu::platform {
namespace {

// Block size of the reads and writes; unrelated to the line sizes.
constexpr size_t kBlockBytes = 1 << 18;
// The most bytes of a character that one block can leave to the next.
constexpr size_t kMostHeldBytes = 3;
// Every input byte gives at most this many output bytes: a 〓 for one
// invalid byte is the most.
constexpr size_t kMostOutputPerByte = kCp932Substitute.size();


// A regular file of the host open for reading, closed when the object goes.
// Anything else (a FIFO, a device) is not opened: it may never end.
class HostFile {
 public:
  explicit HostFile(const std::string& name)
      : fd_(::open(host_name(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    struct stat st;
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool is_open() const { return fd_ >= 0; }
  // Reads until `size` bytes or the end; -1 on a read error.
  ssize_t read_block(char* into, size_t size) const {
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd_, into + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
  }

 private:
  int fd_;
};

// The text's part of a block: the bytes before a Ctrl-Z, which ends the
// text. `ended` tells whether one was there.
size_t text_bytes(const char* block, size_t size, bool& ended) {
  const void* stop = std::memchr(block, kDosEndOfFile, size);
  ended = stop != nullptr;
  return ended ? static_cast<size_t>(static_cast<const char*>(stop) - block) : size;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Bytes looked at in one step: one bit of a mask for each.
constexpr size_t kChunkBytes = 64;
constexpr uint64_t kEvenBits = 0x5555555555555555ull;

// The classes of kChunkBytes bytes that the checks below need, one bit per
// byte, lowest bit first.
struct ChunkMasks {
  uint64_t high = 0;       // above 0x7F
  uint64_t line_feed = 0;
  uint64_t sjis_lead = 0;          // 0x81 to 0x9F, 0xE0 to 0xFC
  uint64_t sjis_bad_single = 0;    // 0x80, 0xA0, 0xFD to 0xFF
  uint64_t sjis_good_second = 0;   // 0x40 to 0x7E, 0x80 to 0xFC
  uint64_t continuation = 0;       // 0x80 to 0xBF
  uint64_t lead2 = 0, lead3 = 0, lead4 = 0;  // 0xC2 to 0xDF, 0xE0 to 0xEF, 0xF0 to 0xF4
  uint64_t never_utf8 = 0;         // 0xC0, 0xC1, 0xF5 to 0xFF
  uint64_t e0 = 0, ed = 0, f0 = 0, f4 = 0;  // leads whose second byte has a narrower range
  uint64_t below_a0 = 0, below_90 = 0;      // continuations 0x80 to 0x9F, 0x80 to 0x8F
};

constexpr bool in_range(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

#if defined(__SSE2__)
// 0xFF in each byte of v that lies in [low, high].
inline __m128i bytes_in_range(__m128i v, unsigned char low, unsigned char high) {
  const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
  return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(high - low))), d);
}
inline __m128i bytes_equal(__m128i v, unsigned char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))); }
inline uint64_t bits_of(__m128i hits, size_t at) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hits))) << at;
}
#endif

ChunkMasks masks_of(const char* p) {
  ChunkMasks m;
#if defined(__SSE2__)
  for (size_t at = 0; at < kChunkBytes; at += sizeof(__m128i)) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    m.high |= bits_of(v, at);
    m.line_feed |= bits_of(bytes_equal(v, '\n'), at);
    m.sjis_lead |= bits_of(_mm_or_si128(bytes_in_range(v, 0x81, 0x9F), bytes_in_range(v, 0xE0, 0xFC)), at);
    m.sjis_bad_single |= bits_of(
        _mm_or_si128(_mm_or_si128(bytes_equal(v, 0x80), bytes_equal(v, 0xA0)), bytes_in_range(v, 0xFD, 0xFF)), at);
    m.sjis_good_second |= bits_of(_mm_or_si128(bytes_in_range(v, 0x40, 0x7E), bytes_in_range(v, 0x80, 0xFC)), at);
    m.continuation |= bits_of(bytes_in_range(v, 0x80, 0xBF), at);
    m.lead2 |= bits_of(bytes_in_range(v, 0xC2, 0xDF), at);
    m.lead3 |= bits_of(bytes_in_range(v, 0xE0, 0xEF), at);
    m.lead4 |= bits_of(bytes_in_range(v, 0xF0, 0xF4), at);
    m.never_utf8 |= bits_of(_mm_or_si128(bytes_in_range(v, 0xC0, 0xC1), bytes_in_range(v, 0xF5, 0xFF)), at);
    m.e0 |= bits_of(bytes_equal(v, 0xE0), at);
    m.ed |= bits_of(bytes_equal(v, 0xED), at);
    m.f0 |= bits_of(bytes_equal(v, 0xF0), at);
    m.f4 |= bits_of(bytes_equal(v, 0xF4), at);
    m.below_a0 |= bits_of(bytes_in_range(v, 0x80, 0x9F), at);
    m.below_90 |= bits_of(bytes_in_range(v, 0x80, 0x8F), at);
  }
#else
  for (size_t i = 0; i < kChunkBytes; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    const uint64_t bit = uint64_t{1} << i;
    const auto set = [&](uint64_t& mask, bool yes) { mask |= yes ? bit : 0; };
    set(m.high, c >= 0x80);
    set(m.line_feed, c == '\n');
    set(m.sjis_lead, is_lead_byte(c));
    set(m.sjis_bad_single, c == 0x80 || c == 0xA0 || c >= 0xFD);
    set(m.sjis_good_second, in_range(c, 0x40, 0x7E) || in_range(c, 0x80, 0xFC));
    set(m.continuation, in_range(c, 0x80, 0xBF));
    set(m.lead2, in_range(c, 0xC2, 0xDF));
    set(m.lead3, in_range(c, 0xE0, 0xEF));
    set(m.lead4, in_range(c, 0xF0, 0xF4));
    set(m.never_utf8, c == 0xC0 || c == 0xC1 || c >= 0xF5);
    set(m.e0, c == 0xE0);
    set(m.ed, c == 0xED);
    set(m.f0, c == 0xF0);
    set(m.f4, c == 0xF4);
    set(m.below_a0, in_range(c, 0x80, 0x9F));
    set(m.below_90, in_range(c, 0x80, 0x8F));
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
  bool feed(const ChunkMasks& m) {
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
    return asked == m.continuation && (m.never_utf8 | narrow) == 0;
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
  bool feed(const ChunkMasks& m, size_t size) {
    const uint64_t text = size == kChunkBytes ? ~uint64_t{0} : (uint64_t{1} << size) - 1;
    const uint64_t second = second_bytes(m.sjis_lead);
    const uint64_t bad = ((second & ~m.sjis_good_second) | (~second & m.sjis_bad_single)) & text;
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

std::optional<TextForm> examine_text_file(const std::string& name) {
  HostFile file(name);
  if (!file.is_open()) return std::nullopt;
  TextForm form;
  Utf8Check utf8;
  ShiftJisFormCheck sjis;
  bool checking_utf8 = true, checking_sjis = true, first = true, ended = false;
  // Room for the last chunk of the text to be filled up with zero bytes.
  std::vector<char> block(kBlockBytes + kChunkBytes);
  while (!ended && (checking_utf8 || checking_sjis)) {
    const ssize_t got = file.read_block(block.data(), kBlockBytes);
    if (got < 0) return std::nullopt;
    const size_t size = text_bytes(block.data(), static_cast<size_t>(got), ended);
    // Only the last read of the file is short.
    if (static_cast<size_t>(got) < kBlockBytes) ended = true;
    if (first && std::string_view(block.data(), size).starts_with(kUtf8ByteOrderMark)) {
      form.byte_order_mark = true;
      return form;
    }
    first = false;
    std::memset(block.data() + size, 0, kChunkBytes);
    for (size_t at = 0; at < size && (checking_utf8 || checking_sjis); at += kChunkBytes) {
      const ChunkMasks masks = masks_of(block.data() + at);
      if (checking_sjis && !sjis.feed(masks, std::min(kChunkBytes, size - at))) {
        form.first_non_sjis_line = sjis.line();
        checking_sjis = false;
      }
      if (checking_utf8) {
        form.beyond_ascii |= masks.high != 0;
        if (!utf8.feed(masks)) checking_utf8 = form.utf8 = false;
      }
    }
  }
  if (checking_utf8 && !utf8.finish()) form.utf8 = false;
  if (checking_sjis && !sjis.finish()) form.first_non_sjis_line = sjis.line();
  return form;
}

Utf8ToCp932Stream::Utf8ToCp932Stream() {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // The program's own texts need the same converter: it cannot run without.
    std::fprintf(stderr, "internal: no converter from UTF-8 to CP932\n");
    std::abort();
  }
  descriptor_ = cd;
}

Utf8ToCp932Stream::~Utf8ToCp932Stream() { iconv_close(static_cast<iconv_t>(descriptor_)); }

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
  iconv_t cd = static_cast<iconv_t>(descriptor_);
  const size_t base = out.size();
  out.resize(base + text.size() * kMostOutputPerByte + kCp932Substitute.size());
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* to = out.data() + base;
  size_t to_left = out.size() - base;
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &to, &to_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      const size_t used = static_cast<size_t>(to - out.data());
      out.resize(out.size() * 2);
      to = out.data() + used;
      to_left = out.size() - used;
      continue;
    }
    if (errno == EINVAL && !last) {
      held_.assign(in, in_left);  // a character that the next piece completes
      break;
    }
    // Not UTF-8 (EILSEQ, or a character cut off by the end), or a character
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

TranscodeResult transcode_utf8_file(const std::string& from, int to_fd, Substitutions& substituted) {
  HostFile file(from);
  if (!file.is_open()) return TranscodeResult::ReadFailed;
  Utf8ToCp932Stream stream;
  std::vector<char> block(kBlockBytes);
  std::string out;
  bool ended = false;
  while (!ended) {
    const ssize_t got = file.read_block(block.data(), block.size());
    if (got < 0) return TranscodeResult::ReadFailed;
    if (got == 0) break;
    const size_t size = text_bytes(block.data(), static_cast<size_t>(got), ended);
    out.clear();
    stream.feed(std::string_view(block.data(), size), out);
    if (!write_all(to_fd, out)) return TranscodeResult::WriteFailed;
  }
  out.clear();
  stream.finish(out);
  if (!write_all(to_fd, out)) return TranscodeResult::WriteFailed;
  substituted = stream.substitutions();
  return TranscodeResult::Done;
}

}  // namespace rivuvu::platform
