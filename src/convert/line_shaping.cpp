#include "convert/line_shaping.h"

#include <bit>
#include <cstring>

#include "platform/byte_scan.h"
#include "platform/encoding.h"

namespace rivuvu {
namespace {

// A double-byte character may start no later than this byte of a piece, so
// that the piece never ends at its last byte with one.
constexpr size_t kLastDoubleByteStart = kTextLineBytes - 2;

// The blanks of the widest tab stop.
constexpr std::string_view kBlankStop = "        ";
static_assert(kBlankStop.size() == kWideTabWidth);
static_assert(std::has_single_bit(static_cast<unsigned>(kNarrowTabWidth)) &&
              std::has_single_bit(static_cast<unsigned>(kWideTabWidth)));

// True when a character starts at byte `at` of `text` as it is read from its
// start. The bytes after a byte that cannot lead a character pair off from
// there, so only the run of possible lead bytes just before `at` decides.
bool starts_character(std::string_view text, size_t at) {
  size_t leads = 0;
  while (leads < at && platform::is_lead_byte(static_cast<unsigned char>(text[at - 1 - leads])))
    ++leads;
  return leads % 2 == 0;
}

}  // namespace

std::string_view expand_tabs(std::string_view line, int width, ExpansionBuffer& work) {
  // Most lines hold no tab: one quick look tells.
  if (!platform::holds_byte(line.data(), line.size(), '\t')) return line;
  if (line.size() > kReadBytes) line = line.substr(0, kReadBytes);
  // Both stops are powers of two, so a mask rounds a column to them.
  const size_t stop = width == kNarrowTabWidth ? kNarrowTabWidth : kWideTabWidth;
  char* out = work.data();
  size_t column = 0;
  size_t from = 0;
  for (;;) {
    const size_t span = platform::copy_span_before(out + column, line.data() + from,
                                                   line.size() - from, '\t');
    column += span;
    from += span;
    if (from == line.size()) break;
    // A whole stop of blanks is stored (the buffer has room for it) and as
    // many kept as the tab needs.
    std::memcpy(out + column, kBlankStop.data(), kBlankStop.size());
    column += stop - (column & (stop - 1));
    ++from;
  }
  return std::string_view(out, column);
}

std::string_view cut_piece(std::string_view& rest) {
  // The cut is decided near the end of the piece: a short rest is taken
  // whole (every character in it starts early enough), a longer one from
  // the first character that starts at the last double-byte start or after.
  size_t taken = rest.size();
  if (taken > kLastDoubleByteStart)
    taken = starts_character(rest, kLastDoubleByteStart) ? kLastDoubleByteStart
                                                         : kLastDoubleByteStart + 1;
  // From there a single-byte character still fits; a double-byte one
  // begins the next piece.
  while (taken < kTextLineBytes && taken < rest.size() &&
         !platform::is_lead_byte(static_cast<unsigned char>(rest[taken])))
    ++taken;
  std::string_view piece = rest.substr(0, taken);
  rest.remove_prefix(taken);
  return piece;
}

}  // namespace rivuvu
