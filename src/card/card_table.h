// The card table: one entry per heading of a document, in document order,
// as the heading scan finds them and the card writer and the tree append
// take them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rivuvu {

struct CardEntry {
  int16_t level = 0;
  int32_t number = 0;  // never wraps, however long the document
  std::string title;   // the heading line after trim_line
};

using CardTable = std::vector<CardEntry>;

// The number of the table's last card, or of the top card 000 when the
// document had no heading.
inline int32_t last_card_number(const CardTable& cards) { return cards.empty() ? 0 : cards.back().number; }

}  // namespace rivuvu
