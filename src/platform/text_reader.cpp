// The portable part of the text reader: opening, refilling, seeking and
// the line reads over the buffer, on the host's calls of host_file.h.
#include "platform/text_reader.h"

#include <cstring>

#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/host_file.h"
#include "platform/text_decoding.h"
#include "platform/utf8_cp932.h"

namespace rivuvu::platform {

TextReader::TextReader() = default;
TextReader::~TextReader() { close(); }

bool TextReader::open_kind(const std::string& name, host::ReadableFile kind) {
  close();
  const auto host_path = find_host_name(name);
  if (!host_path) return false;
  const NativeFile file = host::open_for_reading(*host_path, kind);
  return file.is_open() && adopt(file);
}

bool TextReader::open(const std::string& name) { return open_kind(name, host::ReadableFile::AnyButFolder); }
bool TextReader::open_regular(const std::string& name) { return open_kind(name, host::ReadableFile::Regular); }
bool TextReader::open_own(const std::string& name) { return open_kind(name, host::ReadableFile::Own); }

bool TextReader::open_shared(NativeFile file) {
  close();
  if (!file.is_open()) return false;
  const NativeFile own = host::open_again_from_start(file);
  return own.is_open() && adopt(own);
}

bool TextReader::adopt(NativeFile file) {
  const std::optional<FileStamp> stamp = host::stamp_of_file(file);
  if (!stamp) {
    host::close_file(file);
    return false;
  }
  file_ = file;
  stamp_ = *stamp;
  at_end_ = stopped_ = failed_ = false;
  file_offset_ = 0;
  size_buffer(host::kIoBlock + kLineBuffer);
  next_ = end_ = 0;
  return true;
}

void TextReader::close() {
  // The transcoding's threads read the file until they are stopped.
  decoding_.reset();
  if (file_.is_open()) host::close_file(file_);
  file_ = {};
  memory_ = {};
  from_memory_ = false;
}

void TextReader::read_bytes(std::string_view text) {
  close();
  memory_ = text;
  from_memory_ = true;
  stamp_ = {};
  at_end_ = stopped_ = failed_ = false;
  file_offset_ = 0;
  if (buffer_.size() < host::kIoBlock + kLineBuffer + kLineSlack) size_buffer(host::kIoBlock + kLineBuffer);
  next_ = end_ = 0;
}

int64_t TextReader::read_text(char* into, size_t size) {
  if (!file_.is_open()) return 0;
  const int64_t n = decoding_ ? decoding_->read_some(into, size) : host::read_some(file_, into, size);
  if (n < 0) failed_ = true;
  if (n > 0) file_offset_ += static_cast<uint64_t>(n);
  return n;
}

void TextReader::read_as(TextCode code) {
  if (const TextCodeRow* row = text_code_row(code); row && file_.is_open())
    decoding_ = std::make_unique<TextDecoding>(*row, file_);
}

Substitutions TextReader::substitutions() const { return decoding_ ? decoding_->substitutions() : Substitutions{}; }

FileStamp TextReader::current_stamp() const {
  if (!file_.is_open()) return {};
  return host::stamp_of_file(file_).value_or(FileStamp{});
}

bool TextReader::refill(size_t& kept_start, size_t& kept_end) {
  if (at_end_ || (!file_.is_open() && !from_memory_)) return false;
  // The part of a line already read moves to the front and the next block
  // is read behind it, so that a line always lies in one piece.
  const size_t kept = kept_end - kept_start;
  if (buffer_.size() < kept + host::kIoBlock + kLineSlack) size_buffer(kept + host::kIoBlock);
  const size_t room = buffer_.size() - kLineSlack;
  if (kept > 0 && kept_start > 0) std::memmove(buffer_.data(), buffer_.data() + kept_start, kept);
  kept_start = 0;
  kept_end = kept;
  next_ = end_ = kept;
  int64_t n = 0;
  if (from_memory_) {
    n = static_cast<int64_t>(std::min(memory_.size(), room - kept));
    if (n > 0) std::memcpy(buffer_.data() + kept, memory_.data(), static_cast<size_t>(n));
    memory_.remove_prefix(static_cast<size_t>(n));
  } else {
    n = decoding_ ? decoding_->read_some(buffer_.data() + kept, room - kept)
                  : host::read_some(file_, buffer_.data() + kept, room - kept);
  }
  if (n < 0) failed_ = true;
  if (n <= 0) {
    at_end_ = true;
    return false;
  }
  end_ = kept + static_cast<size_t>(n);
  file_offset_ += static_cast<uint64_t>(n);
  map_special_bytes(kept, end_);
  return true;
}

bool TextReader::seek(uint64_t raw_position) {
  if (!file_.is_open() || decoding_ || !host::seek_to(file_, raw_position)) return false;
  file_offset_ = raw_position;
  next_ = end_ = 0;
  at_end_ = stopped_ = false;
  return true;
}

void TextReader::size_buffer(size_t bytes) {
  // Whole words of the map, so that mapping never reads past the buffer,
  // and the slack after the last line read.
  const size_t words = (bytes + kLineSlack + kMapWordBytes - 1) / kMapWordBytes;
  buffer_.resize(words * kMapWordBytes);
  special_bits_.resize(words);
}

void TextReader::map_special_bytes(size_t from, size_t to) {
  // The bytes before `from` in its word are text already read, which holds
  // no special byte; bits past `to` are never looked at.
  for (size_t word = from / kMapWordBytes; word * kMapWordBytes < to; ++word)
    special_bits_[word] = special_bits_of(buffer_.data() + word * kMapWordBytes);
}

bool TextReader::gather_line(std::string_view& line, size_t size) {
  line = {};
  if (size < 2 || stopped_) return false;
  const size_t limit = size - 1;
  // The line's text is gathered in place: the text after a carriage return
  // moves forward over it, so text_end never passes next_. A zero byte read
  // as 〓 takes a byte more than it had, so from the first one on the text
  // is gathered in a buffer of its own instead.
  size_t text_start = next_, text_end = next_;
  bool aside = false;       // the text is in replaced_
  size_t taken = 0;         // bytes of the read, zero bytes included
  bool text_ended = false;  // a zero byte was met: the rest is not text
  // Adds `count` bytes of the buffer from `from` to the text.
  auto append_span = [&](size_t from, size_t count) {
    if (text_ended) return;
    if (aside) {
      replaced_.append(buffer_.data() + from, count);
    } else {
      if (text_end != from) std::memmove(buffer_.data() + text_end, buffer_.data() + from, count);
      text_end += count;
    }
  };
  auto append_byte = [&](char c) {
    if (text_ended) return;
    if (aside)
      replaced_.push_back(c);
    else
      buffer_[text_end++] = c;
  };
  while (taken < limit) {
    if (next_ == end_) {
      size_t none_start = next_, none_end = next_;
      if (!(aside ? refill(none_start, none_end) : refill(text_start, text_end))) break;
    }
    char* const data = buffer_.data();
    // Carriage returns are not counted, so this window never takes more
    // than the read may still hold.
    const size_t window = std::min(end_ - next_, limit - taken);
    const size_t ordinary = find_special(window);
    append_span(next_, ordinary);
    taken += ordinary;
    next_ += ordinary;
    if (ordinary == window) continue;
    char c = data[next_];
    if (!is_special_byte(c)) {
      // Another control byte that the map flags: ordinary text.
      append_byte(c);
      ++next_;
      ++taken;
      continue;
    }
    if (c == kDosEndOfFile) {
      stopped_ = true;  // nothing after Ctrl-Z is ever read
      break;
    }
    if (c == '\0' && replace_zeros_) {
      // 〓 takes two bytes of the read; where they do not fit, the zero
      // byte begins the next read, so that no read splits 〓.
      if (taken > 0 && taken + kCp932Substitute.size() > limit) break;
      if (!aside) {
        replaced_.assign(data + text_start, text_end - text_start);
        aside = true;
      }
      replaced_.append(kCp932Substitute);
      ++next_;
      taken += kCp932Substitute.size();
      ++zeros_in_read_;
      continue;
    }
    ++next_;
    if (c == '\r') {
      // A line's CR LF is taken in one step; the line feed still fits the
      // read, since the carriage return was inside the window.
      if (next_ == end_ || buffer_.data()[next_] != '\n') continue;
      ++next_;
      c = '\n';
    }
    ++taken;
    if (c == '\0') {
      text_ended = true;
      continue;
    }
    append_byte('\n');
    break;
  }
  if (aside) {
    // The slack after a line that a reader may read.
    const size_t length = replaced_.size();
    replaced_.resize(length + kLineSlack);
    line = std::string_view(replaced_.data(), length);
  } else {
    line = std::string_view(buffer_.data() + text_start, text_end - text_start);
  }
  if (whole_characters_) keep_character_whole(line, taken, limit, text_ended);
  return taken > 0;
}

void TextReader::take_plain_words(size_t& line_start, size_t& lines, size_t farthest) const {
  const char* const data = buffer_.data();
  size_t word = line_start / kMapWordBytes;
  uint64_t from = ~uint64_t{0} << (line_start % kMapWordBytes);
  bool cr_before = false;  // the word before ended with a carriage return
  size_t count = 0;
  for (; (word + 1) * kMapWordBytes <= end_; ++word, from = ~uint64_t{0}) {
    const size_t word_start = word * kMapWordBytes;
    uint64_t cr = 0, lf = 0;
    line_end_bits_of(data + word_start, cr, lf);
    cr &= from;
    lf &= from;
    // Every flagged byte a carriage return or a line feed, and every line
    // feed right after a carriage return and the other way round.
    if ((special_bits_[word] & from) != (cr | lf) || lf != ((cr << 1) | uint64_t{cr_before})) break;
    // The first line feed ends the line begun before, which must not be
    // too long.
    const size_t first_end = lf != 0 ? word_start + static_cast<size_t>(std::countr_zero(lf)) : word_start + kMapWordBytes;
    if (first_end - line_start > farthest + 1) break;
    if (lf != 0) {
      count += count_bits(lf);
      line_start = word_start + kMapWordBytes - static_cast<size_t>(std::countl_zero(lf));
    }
    cr_before = (cr >> (kMapWordBytes - 1)) != 0;
  }
  lines += count;
}

bool TextReader::take_plain_lines(std::string_view& run, size_t& lines, size_t size) {
  lines = 0;
  zeros_in_read_ = 0;
  if (size < 2 || stopped_) return false;
  if (next_ == end_) {
    size_t none_start = next_, none_end = next_;
    if (!refill(none_start, none_end)) return false;
  }
  const char* const data = buffer_.data();
  const size_t end = end_;
  // The carriage return of a line that one read takes whole stands at most
  // this far from the line's start.
  const size_t farthest = size - 2;
  // The map's flagged bytes are walked in turn: in a run of plain lines
  // they are the carriage return and the line feed of each line, so the
  // walk never waits for the bytes it checks.
  size_t line_start = next_, count = 0;
  take_plain_words(line_start, count, farthest);
  size_t word = line_start / kMapWordBytes;
  uint64_t bits = special_bits_[word] & (~uint64_t{0} << (line_start % kMapWordBytes));
  for (;;) {
    while (bits == 0) {
      if (++word * kMapWordBytes >= end) break;
      bits = special_bits_[word];
    }
    if (bits == 0) break;
    const size_t cr = word * kMapWordBytes + static_cast<size_t>(std::countr_zero(bits));
    if (cr + 1 >= end || cr - line_start > farthest || data[cr] != '\r' || data[cr + 1] != '\n') break;
    // The line feed is the next flagged byte.
    bits &= bits - 1;
    if (bits == 0) {
      ++word;
      bits = special_bits_[word] & ~uint64_t{1};
    } else {
      bits &= bits - 1;
    }
    line_start = cr + 2;
    ++count;
  }
  if (count == 0) return false;
  run = std::string_view(data + next_, line_start - next_);
  lines = count;
  next_ = line_start;
  return true;
}

void TextReader::keep_character_whole(std::string_view& line, size_t taken, size_t limit,
                                      bool text_ended) {
  // Only a full read that its line goes on after can end inside a
  // character; it begins on a character, as the read before it ended on one.
  if (taken != limit || text_ended || line.empty() || line.back() == '\n') return;
  size_t i = 0;
  while (i + 1 < line.size()) i += is_lead_byte(static_cast<unsigned char>(line[i])) ? 2 : 1;
  if (i != line.size() - 1 || !is_lead_byte(static_cast<unsigned char>(line[i]))) return;
  // The byte was the last one taken, and the text before it moved only
  // towards the front, so it still stands where the next read begins.
  line.remove_suffix(1);
  --next_;
}

bool TextReader::read_line(std::string& line, size_t size) {
  std::string_view view;
  const bool got = read_view(view, size);
  line.assign(view);
  return got;
}

}  // namespace rivuvu::platform
