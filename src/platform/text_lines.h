// The line sizes and line end that the text reader and writer share.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/byte_scan.h"

namespace rivuvu::platform {

// The line read sizes of the program's readers (buffer sizes, as for fgets).
inline constexpr size_t kLineBuffer = 1024;
inline constexpr size_t kShortLineBuffer = 512;
// How a line feed is written.
inline constexpr std::string_view kLineEnd = "\r\n";
// The longest line that TextWriter::write_short_line copies in one step of
// fixed size, and the bytes after a line that such a step may read: every
// line a reader gives out is followed by at least this many readable bytes.
inline constexpr size_t kShortLineBytes = 80;
inline constexpr size_t kLineSlack = kShortLineBytes;

// How a writer's buffer gets its lines, in the form written (every line
// feed as CR LF); each writer keeps the room for them.
//
// Puts a short text (at most kShortLineBytes, followed in memory by
// kLineSlack readable bytes) and its line end at `out`, which has room for
// kShortLineBytes + kLineEnd.size() bytes, in steps of fixed size; returns
// the bytes put.
inline size_t put_short_line(char* out, std::string_view text) {
  std::memcpy(out, text.data(), kShortLineBytes);
  std::memcpy(out + text.size(), kLineEnd.data(), kLineEnd.size());
  return text.size() + kLineEnd.size();
}
// Puts a text and its line end at `out`, which has room for them, in one
// pass; false when the text holds a line feed of its own, which must be
// written as CR LF (what `out` then holds counts for nothing).
inline bool put_line(char* out, std::string_view text) {
  if (!text.empty() && copy_finding_line_feed(out, text.data(), text.size())) return false;
  std::memcpy(out + text.size(), kLineEnd.data(), kLineEnd.size());
  return true;
}
// Hands `put` the pieces of a text as written: its bytes, every line feed
// as kLineEnd.
template <class Put>
void put_line_ends(std::string_view text, Put put) {
  for (size_t lf; (lf = text.find('\n')) != std::string_view::npos; text.remove_prefix(lf + 1)) {
    put(text.substr(0, lf));
    put(kLineEnd);
  }
  put(text);
}

}  // namespace rivuvu::platform
