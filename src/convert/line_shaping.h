// Line shaping: tab expansion and the cutting of a line into text lines of
// at most kTextLineBytes bytes that never split a double-byte character.
// Nothing here allocates.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/state.h"
#include "card/card_format.h"
#include "platform/text_file.h"

namespace rivuvu {

// A rest longer than this (its line feed counted) makes a wrapped piece.
inline constexpr size_t kWrapBytes = 80;
// The most bytes of one read; a read expands to at most kWideTabWidth times
// as many.
inline constexpr size_t kReadBytes = platform::kLineBuffer - 1;
inline constexpr size_t kExpansionBytes = kWideTabWidth * kReadBytes;

// The tab stop width for the job's tab width: 4 for 4, 8 for every other
// value.
constexpr int tab_stop_width(int16_t tab_width) {
  return tab_width == kNarrowTabWidth ? kNarrowTabWidth : kWideTabWidth;
}

// Room for the expansion of one read, whatever its tabs, for the whole stop
// of blanks that the last tab stores, and for the slack after a line that
// a writer may read (which also holds the blocks that the expansion copies
// past its end).
using ExpansionBuffer = std::array<char, kExpansionBytes + kWideTabWidth + platform::kLineSlack>;
static_assert(platform::kLineSlack >= 16, "the expansion copies blocks of sixteen bytes");

// The line with every tab replaced by blanks up to the next column that is a
// multiple of `width`, which is 4, or 8 for any other value (columns count
// bytes from the start of the line). A
// line without tabs is returned as it is; otherwise the expansion is built in
// `work` and the view points there. `line` must be one read (at most
// kReadBytes bytes), so the expansion always fits whole, and followed in
// memory by platform::kLineSlack readable bytes, as a reader's lines are.
std::string_view expand_tabs(std::string_view line, int width, ExpansionBuffer& work);

// True when the rest (its line feed counted) is longer than kWrapBytes.
constexpr bool needs_wrap(std::string_view rest) { return rest.size() > kWrapBytes; }

// Takes the next piece off the front of `rest` and returns it: at most
// kTextLineBytes bytes, a double-byte character kept whole (one that would
// end at the last byte of the piece begins the next piece instead). At least
// one byte is taken while the rest holds any; a lead byte that is the last
// byte of the rest goes into the piece by itself.
std::string_view cut_piece(std::string_view& rest);

}  // namespace rivuvu
