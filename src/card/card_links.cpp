/*
 * Keeps the cards of a file as parallel lists in file order, with their links and a sorted index
 * of their numbers, and answers from these where each link leads. Cards and links are added or
 * appended first, then index_numbers is called; number lookups, and the walks that resolve menu
 * and text links, depend on that index. The walks also need the links grouped by holding card in
 * file order.
 */
#include "card/card_links.h"

#include <algorithm>
#include <deque>

namespace rivuvu::card {
namespace {

// The links that each card holds: links[first[c]] .. links[first[c + 1]].
// Links are added in file order, so those of one card stand together.
std::vector<uint32_t> links_by_card(const CardLinks& cards) {
  std::vector<uint32_t> first(cards.size() + 1, 0);
  for (const LinkInfo& link : cards.links()) ++first[link.from + 1];
  for (size_t c = 1; c < first.size(); ++c) first[c] += first[c - 1];
  return first;
}

}  // namespace

void CardLinks::add_card(int number, bool continuation) {
  numbers_.push_back(number);
  continuation_.push_back(continuation);
}

void CardLinks::clear() {
  numbers_.clear();
  continuation_.clear();
  links_.clear();
  by_number_.clear();
}

void CardLinks::append(const CardLinks& part, int64_t first) {
  numbers_.insert(numbers_.end(), part.numbers_.begin(), part.numbers_.end());
  continuation_.insert(continuation_.end(), part.continuation_.begin(), part.continuation_.end());
  for (LinkInfo link : part.links_) {
    // Only `from` moves; line numbers are copied as they are. If the file has 5 cards and the part
    // goes on in the last, `first` is 4: a link from 0 becomes one from 4, and one from the part's
    // own first card, 1, becomes 5.
    link.from = static_cast<uint32_t>(first + link.from);
    links_.push_back(link);
  }
}

void CardLinks::index_numbers() {
  by_number_.clear();
  // A card without a number (below 0) is left out, so no lookup finds it. Sorting the pairs orders
  // equal numbers by card, which gives file order.
  for (uint32_t c = 0; c < numbers_.size(); ++c)
    if (numbers_[c] >= 0) by_number_.emplace_back(numbers_[c], c);
  std::sort(by_number_.begin(), by_number_.end());
}

std::span<const CardLinks::Carrier> CardLinks::carrying(int number) const {
  // Only the numbers are compared, so the 0 in the key plays no part. The span points into
  // by_number_ and holds only until the index is rebuilt or cleared.
  const auto range = std::equal_range(by_number_.begin(), by_number_.end(), Carrier{number, 0},
                                      [](const Carrier& a, const Carrier& b) { return a.first < b.first; });
  return {by_number_.data() + (range.first - by_number_.begin()), static_cast<size_t>(range.second - range.first)};
}

uint32_t CardLinks::resolve(int number, uint32_t from, LinkInfo::Role role) const {
  switch (role) {
    case LinkInfo::Forward:
      // Position decides here and the number is ignored, since other cards may carry the same one.
      // From the last card there is no next: with 5 cards, `from` 4 gives kNoCard.
      return from + 1 < size() ? from + 1 : kNoCard;
    case LinkInfo::Back:
      return from > 0 && from < size() ? from - 1 : kNoCard;
    case LinkInfo::Text:
    case LinkInfo::Menu:
      break;
  }
  return card_of(number);
}

uint32_t CardLinks::card_of(int number) const {
  const std::span<const Carrier> carriers = carrying(number);
  if (carriers.empty()) return kNoCard;
  // If number 7 is carried by continuation card 3 and heading card 9, the answer is 9; with two
  // headings the earlier one wins.
  for (const Carrier& carrier : carriers)
    if (!continuation_[carrier.second]) return carrier.second;
  return carriers.front().second;
}

std::vector<bool> reached_from_top(const CardLinks& cards) {
  std::vector<bool> reached(cards.size(), false);
  if (cards.size() == 0) return reached;
  const std::vector<uint32_t> first = links_by_card(cards);
  std::deque<uint32_t> queue{0};
  reached[0] = true;
  const auto reach = [&](uint32_t to) {
    if (to != kNoCard && !reached[to]) {
      reached[to] = true;
      queue.push_back(to);
    }
  };
  while (!queue.empty()) {
    const uint32_t c = queue.front();
    queue.pop_front();
    for (uint32_t l = first[c]; l < first[c + 1]; ++l) reach(cards.resolve(cards.links()[l]));
    // A continuation card and the page before it link each other by their
    // block, whether or not its links were kept.
    if (c + 1 < cards.size() && cards.continuation(c + 1)) reach(c + 1);
    // The step back matters when a link enters in the middle of a card's pages: the earlier pages
    // are then reached too.
    if (c > 0 && cards.continuation(c)) reach(c - 1);
  }
  return reached;
}

std::vector<SharedNumber> shared_numbers(const CardLinks& cards) {
  std::vector<SharedNumber> shared;
  const std::vector<CardLinks::Carrier>& all = cards.by_number();
  for (size_t i = 0; i < all.size();) {
    // Equal numbers stand together in the sorted index, so i to j is one number's run: (5,1) (7,3)
    // (7,9) yields one entry, for 7 with cards 3 and 9.
    size_t j = i + 1;
    while (j < all.size() && all[j].first == all[i].first) ++j;
    if (j - i > 1) {
      size_t headings = 0;
      for (size_t k = i; k < j; ++k) headings += cards.continuation(all[k].second) ? 0 : 1;
      // The span views the index inside `cards`, so the result must not outlive it or a new
      // index_numbers call.
      shared.push_back({all[i].first, std::span(all).subspan(i, j - i), headings > 1});
    }
    i = j;
  }
  return shared;
}

// Unlike reached_from_top, this walk knows only the links that were added: a page joins its head
// card through a kept Forward link.
CardTree card_tree(const CardLinks& cards) {
  const size_t n = cards.size();
  CardTree tree;
  tree.parent.assign(n, kNoCard);
  tree.head.assign(n, kNoCard);
  tree.pages.resize(n);
  tree.children.resize(n);
  const std::vector<uint32_t> first = links_by_card(cards);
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
        const LinkInfo& link = cards.links()[l];
        if (link.role != LinkInfo::Menu && link.role != LinkInfo::Forward) continue;
        const uint32_t to = cards.resolve(link);
        if (to == kNoCard || met[to]) continue;
        met[to] = true;
        // The first link to arrive sets the parent for good; a root already walked gets none, even
        // if a later root's menu leads to it.
        tree.parent[to] = c;
        if (link.role == LinkInfo::Forward && cards.continuation(to)) {
          tree.head[to] = tree.head[c];
          tree.pages[tree.head[c]].push_back(to);
        } else {
          tree.head[to] = to;
          // A menu on a second page puts its cards below the head card, while `parent` still names
          // that page.
          tree.children[tree.head[c]].push_back(to);
        }
        queue.push_back(to);
      }
    }
  }
  return tree;
}

}  // namespace rivuvu::card
