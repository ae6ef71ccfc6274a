// Tab expansion and piece cutting on their own: the first byte picks the tab
// width, the rest is one read of a document (at most 1023 bytes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/line_shaping.h"
#include "fuzz_support.h"

using namespace rivuvu;
using rivuvu::fuzz::check;

namespace {

void check_piece(std::string_view piece, std::string_view rest_before) {
  check(!piece.empty(), "a piece took nothing from a rest that held bytes");
  check(piece.size() <= kTextLineBytes, "a piece of more than 79 bytes");
  check(rest_before.substr(0, piece.size()) == piece, "a piece that is not the front of its rest");
  const bool rest_left = piece.size() < rest_before.size();
  // A piece ends early only for a double-byte character that would take its
  // last two bytes or more.
  if (rest_left && piece.size() < kTextLineBytes) {
    check(fuzz::is_lead(static_cast<unsigned char>(rest_before[piece.size()])) &&
              piece.size() >= kTextLineBytes - 2,
          "a piece ended early without a double-byte character after it");
  }
  if (rest_before.size() > kTextLineBytes)
    check(piece.size() >= kTextLineBytes - 2, "a piece of a long rest holds fewer than 77 bytes");
  if (rest_left)
    check(!fuzz::ends_inside_double_byte(piece), "a piece ends inside a double-byte character");
  // A double-byte character starts at byte 76 at the latest, so that it never
  // takes the last two bytes of a piece (77, not 78).
  for (size_t i = 0; i < piece.size(); ++i) {
    if (!fuzz::is_lead(static_cast<unsigned char>(piece[i]))) continue;
    check(i + 2 < kTextLineBytes, "a double-byte character starts at byte " + std::to_string(i));
    ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int16_t tab_width = static_cast<int16_t>(static_cast<int8_t>(data[0]));
  const int width = tab_stop_width(tab_width);
  check(width == (tab_width == kNarrowTabWidth ? kNarrowTabWidth : kWideTabWidth), "wrong tab stop width");
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (input.size() > kReadBytes) input = input.substr(0, kReadBytes);
  // A reader's line is followed by slack; tabs there must not count.
  const std::string padded = std::string(input) + std::string(platform::kLineSlack, '\t');
  const std::string_view line = std::string_view(padded).substr(0, input.size());

  ExpansionBuffer work;
  const std::string_view expanded = expand_tabs(line, width, work);
  check(expanded == fuzz::model_expand(line, width), "tab expansion differs from the tab stops");

  const std::vector<fuzz::ModelPiece> model = fuzz::model_pieces(expanded);
  size_t next = 0;
  std::string_view rest = expanded;
  std::string joined;
  while (!rest.empty()) {
    const std::string_view before = rest;
    const bool wrap = needs_wrap(rest);
    check(wrap == (rest.size() > kWrapBytes), "wrap test wrong for the rest's length");
    const std::string_view piece = cut_piece(rest);
    check(rest.data() == before.data() + piece.size() && rest.size() + piece.size() == before.size(),
          "the rest did not move forward by the piece");
    check_piece(piece, before);
    // The model stops at a lone line feed, which the loop here cuts as well.
    if (next < model.size())
      check(piece == model[next].bytes && wrap == model[next].wrapped,
            "piece " + std::to_string(next + 1) + " differs from the cutting rules");
    ++next;
    joined.append(piece);
  }
  check(joined == expanded, "the pieces do not give back the expanded line");
  return 0;
}
