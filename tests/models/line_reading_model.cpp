#include "models/line_reading_model.h"

namespace rivuvu::model {
namespace {

constexpr char kCtrlZ = '\x1a';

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

std::vector<std::string> model_reads(std::string_view bytes, size_t buffer, bool whole_characters) {
  std::vector<std::string> reads;
  ModelReads model(bytes, buffer, whole_characters);
  std::string text;
  while (model.next(text)) reads.push_back(text);
  return reads;
}

bool ModelReads::next(std::string& text) {
  text.clear();
  return append_next(text);
}

bool ModelReads::append_next(std::string& text) {
  if (stopped_ || pos_ >= bytes_.size()) return false;
  const size_t start = text.size();
  const std::string_view bytes = bytes_;
  const size_t limit = limit_;
  size_t& pos = pos_;
  size_t taken = 0;
  bool text_ended = false;
  while (pos < bytes.size() && taken < limit) {
    // The bytes up to the next one that needs a look go in one piece.
    size_t span = 0;
    while (pos + span < bytes.size() && taken + span < limit) {
      const char c = bytes[pos + span];
      if (c == '\r' || c == kCtrlZ || c == '\0' || c == '\n') break;
      ++span;
    }
    if (!text_ended) text.append(bytes.data() + pos, span);
    pos += span;
    taken += span;
    if (pos == bytes.size() || taken == limit) break;
    const char c = bytes[pos];
    if (c == '\r') {
      ++pos;
      continue;
    }
    if (c == kCtrlZ) {
      stopped_ = true;
      break;
    }
    ++pos;
    ++taken;
    if (c == '\0') {
      text_ended = true;
      continue;
    }
    if (!text_ended) text.push_back(c);
    break;  // the line feed ends the read
  }
  if (taken == 0) {
    stopped_ = true;
    return false;
  }
  const std::string_view read = std::string_view(text).substr(start);
  if (whole_characters_ && taken == limit && !text_ended && ends_inside_double_byte(read) &&
      (read.empty() || read.back() != '\n')) {
    // The lead byte was the last byte taken: it opens the next read.
    text.pop_back();
    --pos;
  }
  return true;
}

}  // namespace rivuvu::model
