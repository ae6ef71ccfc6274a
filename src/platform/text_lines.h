// The line sizes and line end that the text reader and writer share.
#pragma once

#include <cstddef>
#include <string_view>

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

}  // namespace rivuvu::platform
