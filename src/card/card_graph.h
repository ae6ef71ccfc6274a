// What the links of a card file make of its cards: the cards reached from
// card 000, and the card tree of menus and continuation links.
#pragma once

#include <cstdint>
#include <vector>

#include "card/card_scan.h"

namespace rivuvu::card {

// The links that each card holds: links[first[c]] .. links[first[c + 1]].
std::vector<uint32_t> links_by_card(const CardIndex& index);

// For each card, whether a chain of links of any kind from the first card
// reaches it.
std::vector<bool> reached_from_top(const CardIndex& index);

struct CardTree {
  // The card whose menu or "<続く>" link first leads to each card, in a
  // walk from the first card and then from each card not yet met in file
  // order; kNoCard for those roots.
  std::vector<uint32_t> parent;
  // The card whose continuation each card is (itself for a card opened at
  // a heading): the pages of one card share it.
  std::vector<uint32_t> head;
  // Roots of the tree and, per head card, its continuation pages and the
  // head cards below it, each in the order the walk met them.
  std::vector<uint32_t> roots;
  std::vector<std::vector<uint32_t>> pages, children;
};
CardTree card_tree(const CardIndex& index);

}  // namespace rivuvu::card
