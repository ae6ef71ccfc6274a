// Text in the form a text writer gives it (every line feed as CR LF), kept
// in memory: a part of a file that is put together on one thread and
// written out, as it stands, on another (TextWriter::write_as_is).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/text_lines.h"

namespace rivuvu {

class TextBytes {
 public:
  // The bytes written so far.
  std::string_view bytes() const { return {buffer_.get(), used_}; }
  // Drops them, keeping the memory for the next part.
  void clear() { used_ = 0; }
  // Sets memory aside for `bytes` bytes in all; the host gives it only as
  // it is written.
  void reserve(size_t bytes) {
    if (bytes > capacity_) grow_to(bytes);
  }

  // Writes text, every line feed as CR LF.
  void write(std::string_view text) {
    platform::put_line_ends(text, [this](std::string_view piece) { put(piece); });
  }
  void write(char c) { write(std::string_view(&c, 1)); }
  // Writes text and one line feed (as CR LF).
  void write_line(std::string_view text) {
    make_room(text.size() + platform::kLineEnd.size());
    if (platform::put_line(buffer_.get() + used_, text)) {
      used_ += text.size() + platform::kLineEnd.size();
      return;
    }
    write(text);
    write('\n');
  }
  // The same for a text that holds no line feed and is followed in memory
  // by platform::kLineSlack readable bytes (as a reader's lines are): a
  // short one is copied in a step of fixed size.
  void write_short_line(std::string_view text) {
    if (text.size() > platform::kShortLineBytes) return write_line(text);
    make_room(platform::kShortLineBytes + platform::kLineEnd.size());
    used_ += platform::put_short_line(buffer_.get() + used_, text);
  }

 private:
  void put(std::string_view bytes) {
    if (bytes.empty()) return;
    make_room(bytes.size());
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  // Grows by a quarter at least: a part's buffer soon has the size of the
  // largest part, and keeps little more.
  void make_room(size_t bytes) {
    if (capacity_ - used_ < bytes) grow_to(std::max(capacity_ + capacity_ / 4, used_ + bytes));
  }
  void grow_to(size_t capacity) {
    // Not value-initialized: memory that is set aside and not yet written
    // costs nothing.
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (used_ > 0) std::memcpy(grown.get(), buffer_.get(), used_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0, used_ = 0;
};

}  // namespace rivuvu
