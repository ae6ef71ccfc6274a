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

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kEveryByte = 0x0101010101010101ull;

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

bool is_ascii_word(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & kHighBits) == 0;
}

// Line feeds among eight bytes of ASCII.
int line_feeds_in_word(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const uint64_t x = word ^ (kEveryByte * '\n');
  // The high bit of each byte is set where that byte of x is not zero.
  const uint64_t nonzero = ((x & kLowBits) + kLowBits) | x;
  return std::popcount(~nonzero & kHighBits);
}

// Checks UTF-8 piece by piece.
class Utf8Check {
 public:
  // Checks the bytes at `p`; false at the first one that is not UTF-8. The
  // start of a character that the bytes end in is left to the next call,
  // which must have kMostHeldBytes free bytes before its `p`.
  bool feed(char* p, size_t size, bool& beyond_ascii) {
    if (held_size_ > 0) {
      p -= held_size_;
      std::memcpy(p, held_, held_size_);
      size += held_size_;
      held_size_ = 0;
    }
    size_t i = 0;
    while (i < size) {
      if (i + sizeof(uint64_t) <= size && is_ascii_word(p + i)) {
        i += sizeof(uint64_t);
        continue;
      }
      if (static_cast<unsigned char>(p[i]) < 0x80) {
        ++i;
        continue;
      }
      beyond_ascii = true;
      bool incomplete = false;
      const size_t length = utf8_character_length(std::string_view(p + i, size - i), incomplete);
      if (length > 0) {
        i += length;
      } else if (incomplete) {
        held_size_ = size - i;
        std::memcpy(held_, p + i, held_size_);
        return true;
      } else {
        return false;
      }
    }
    return true;
  }
  // False when the text ended inside a character.
  bool finish() const { return held_size_ == 0; }

 private:
  char held_[kMostHeldBytes];
  size_t held_size_ = 0;
};

constexpr bool is_second_byte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
constexpr bool is_half_width_katakana(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }

// Checks that text has the form of Shift-JIS, piece by piece.
class ShiftJisFormCheck {
 public:
  // False at the first byte out of form; line() is then its line.
  bool feed(const char* p, size_t size) {
    size_t i = 0;
    while (i < size) {
      const unsigned char c = static_cast<unsigned char>(p[i]);
      if (after_lead_) {
        after_lead_ = false;
        if (!is_second_byte(c)) return false;
        ++i;
        continue;
      }
      if (i + sizeof(uint64_t) <= size && is_ascii_word(p + i)) {
        line_feeds_ += static_cast<uint64_t>(line_feeds_in_word(p + i));
        i += sizeof(uint64_t);
        continue;
      }
      ++i;
      if (c < 0x80) {
        line_feeds_ += c == '\n';
      } else if (is_lead_byte(c)) {
        after_lead_ = true;
      } else if (!is_half_width_katakana(c)) {
        return false;
      }
    }
    return true;
  }
  // False when the text ends with a lead byte.
  bool finish() const { return !after_lead_; }
  uint64_t line() const { return line_feeds_ + 1; }

 private:
  bool after_lead_ = false;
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
  // Room in front of each block for the start of a character from the one
  // before.
  std::vector<char> buffer(kMostHeldBytes + kBlockBytes);
  char* const block = buffer.data() + kMostHeldBytes;
  while (!ended && (checking_utf8 || checking_sjis)) {
    const ssize_t got = file.read_block(block, kBlockBytes);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    const size_t size = text_bytes(block, static_cast<size_t>(got), ended);
    if (first && std::string_view(block, size).starts_with(kUtf8ByteOrderMark)) {
      form.byte_order_mark = true;
      return form;
    }
    first = false;
    if (checking_sjis && !sjis.feed(block, size)) {
      form.first_non_sjis_line = sjis.line();
      checking_sjis = false;
    }
    if (checking_utf8 && !utf8.feed(block, size, form.beyond_ascii)) {
      form.utf8 = false;
      form.beyond_ascii = true;
      checking_utf8 = false;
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
