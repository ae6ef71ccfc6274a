/*
 * Follows the links of a card file breadth-first, once to mark the cards reachable from the first
 * one and once to build the menu tree. Both walks need index.links grouped by holding card in file
 * order, since they read a card's links as one range.
 */
#include "card/card_graph.h"

#include <deque>

namespace rivuvu::card {

std::vector<uint32_t> links_by_card(const CardIndex& index) {
  std::vector<uint32_t> first(index.cards.size() + 1, 0);
  // Each count goes one slot late, so the running sum turns counts into starts: three cards with
  // links from 0, 0 and 2 give 0 2 0 1, then 0 2 2 3, and card 1 gets the empty range 2 to 2.
  for (const LinkInfo& link : index.links) ++first[link.from + 1];
  for (size_t c = 1; c < first.size(); ++c) first[c] += first[c - 1];
  return first;
}

std::vector<bool> reached_from_top(const CardIndex& index) {
  std::vector<bool> reached(index.cards.size(), false);
  if (index.cards.empty()) return reached;
  const std::vector<uint32_t> first = links_by_card(index);
  std::deque<uint32_t> queue{0};
  reached[0] = true;
  while (!queue.empty()) {
    const uint32_t c = queue.front();
    queue.pop_front();
    for (uint32_t l = first[c]; l < first[c + 1]; ++l) {
      const uint32_t to = index.resolve(index.links[l].number, c, index.links[l].role);
      if (to != kNoCard && !reached[to]) {
        // Marking a card as it is queued lets it in once, so links that form a ring still end.
        reached[to] = true;
        queue.push_back(to);
      }
    }
  }
  return reached;
}

CardTree card_tree(const CardIndex& index) {
  const size_t n = index.cards.size();
  CardTree tree;
  tree.parent.assign(n, kNoCard);
  tree.head.assign(n, kNoCard);
  tree.pages.resize(n);
  tree.children.resize(n);
  const std::vector<uint32_t> first = links_by_card(index);
  std::vector<bool> met(n, false);
  for (uint32_t root = 0; root < n; ++root) {
    if (met[root]) continue;
    met[root] = true;
    tree.head[root] = root;
    tree.roots.push_back(root);
    std::deque<uint32_t> queue{root};
    while (!queue.empty()) {
      const uint32_t c = queue.front();
      queue.pop_front();
      for (uint32_t l = first[c]; l < first[c + 1]; ++l) {
        const LinkInfo& link = index.links[l];
        if (link.role != LinkInfo::Menu && link.role != LinkInfo::Forward) continue;
        const uint32_t to = index.resolve(link.number, c, link.role);
        if (to == kNoCard || met[to]) continue;
        met[to] = true;
        tree.parent[to] = c;
        if (link.role == LinkInfo::Forward && index.cards[to].continuation) {
          // head[c] was set before c was queued, so a third page joins the first page's list, not
          // the second's.
          tree.head[to] = tree.head[c];
          tree.pages[tree.head[c]].push_back(to);
        } else {
          tree.head[to] = to;
          tree.children[tree.head[c]].push_back(to);
        }
        queue.push_back(to);
      }
    }
  }
  return tree;
}

}  // namespace rivuvu::card
