#include "models/line_reading_model.h"

#include <algorithm>

namespace rivuvu::model {
namespace {

constexpr char kCtrlZ = '\x1a';
// 〓 in Shift-JIS.
constexpr char kSubstitute[] = "\x81\xac";

}  // namespace

bool ends_inside_double_byte(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (is_lead(static_cast<unsigned char>(text[i]))) {
      if (i + 1 == text.size()) return true;
      i += 2;
    } else {
      ++i;
    }
  }
  return false;
}

std::vector<std::string> model_reads(std::string_view bytes, size_t buffer, bool whole_characters,
                                     bool zeros_as_substitute) {
  std::vector<std::string> reads;
  ModelReads model(bytes, buffer, whole_characters, zeros_as_substitute);
  std::string_view read;
  while (model.next(read)) reads.emplace_back(read);
  return reads;
}

bool ModelReads::next(std::string_view& read) {
  read = {};
  if (stopped_ || pos_ >= bytes_.size()) return false;
  char* const text = text_.data();
  size_t length = 0;  // of the text
  size_t taken = 0;
  bool text_ended = false;
  while (pos_ < bytes_.size() && taken < limit_) {
    // The bytes up to the next one that needs a look go in one piece.
    size_t span = 0;
    while (pos_ + span < bytes_.size() && taken + span < limit_) {
      const char c = bytes_[pos_ + span];
      if (c == '\r' || c == kCtrlZ || c == '\0' || c == '\n') break;
      ++span;
    }
    if (!text_ended) {
      std::copy_n(bytes_.data() + pos_, span, text + length);
      length += span;
    }
    pos_ += span;
    taken += span;
    if (pos_ == bytes_.size() || taken == limit_) break;
    const char c = bytes_[pos_];
    if (c == '\r') {
      ++pos_;
      continue;
    }
    if (c == kCtrlZ) {
      stopped_ = true;
      break;
    }
    if (c == '\0' && zeros_as_substitute_) {
      // Two bytes of the read; a read without room for both ends before it.
      if (taken > 0 && taken + 2 > limit_) break;
      text[length++] = kSubstitute[0];
      text[length++] = kSubstitute[1];
      ++pos_;
      taken += 2;
      continue;
    }
    ++pos_;
    ++taken;
    if (c == '\0') {
      text_ended = true;
      continue;
    }
    if (!text_ended) text[length++] = c;
    break;  // the line feed ends the read
  }
  if (taken == 0) {
    stopped_ = true;
    return false;
  }
  read = std::string_view(text, length);
  if (whole_characters_ && taken == limit_ && !text_ended && ends_inside_double_byte(read) &&
      (read.empty() || read.back() != '\n')) {
    // The lead byte was the last byte taken: it opens the next read.
    read.remove_suffix(1);
    --pos_;
  }
  return true;
}

}  // namespace rivuvu::model
