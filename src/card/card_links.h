// The cards of a card file as its links see them, and the one rule of where
// a link leads: each card's number, whether a continuation block opened it,
// and the links it holds. Every reader (the checker, the web export, the
// compiler) and the converter's own count of what it wrote go by it.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace rivuvu::card {

inline constexpr uint32_t kNoCard = UINT32_MAX;

struct LinkInfo {
  // Text: a link inside a line of text; Menu: a link of a menu line;
  // Forward and Back: the links of a continuation block.
  enum Role : uint8_t { Text, Menu, Forward, Back } role = Text;
  int number = -1;
  uint32_t from = 0;  // the card that holds it, counted from 0 in file order
  uint64_t line = 0;
};

class CardLinks {
 public:
  using Carrier = std::pair<int, uint32_t>;  // (number, card)

  // Drops every card and link, keeping the memory for more.
  void clear();
  // The next card in file order.
  void add_card(int number, bool continuation);
  void add_link(const LinkInfo& link) { links_.push_back(link); }
  // Adds the cards and links of a part of the file whose card k, as its
  // links' `from` count, is the file's card `first` + k (a part that goes
  // on in a card counts that card as its card 0, and `first` is then the
  // file's last card).
  void append(const CardLinks& part, int64_t first);
  // Indexes the cards' numbers; call it once every card is added, before
  // anything below.
  void index_numbers();

  size_t size() const { return numbers_.size(); }
  int number(uint32_t card) const { return numbers_[card]; }
  bool continuation(uint32_t card) const { return continuation_[card]; }
  const std::vector<LinkInfo>& links() const { return links_; }
  // Every (number, card) pair, sorted: the cards of one number in file order.
  const std::vector<Carrier>& by_number() const { return by_number_; }
  // The cards that carry `number`, in file order.
  std::span<const Carrier> carrying(int number) const;

  // Where a link from card `from` to `number` leads, as its writer meant
  // it: "<続く>" and "<戻る>" of a continuation block lead to the next and
  // the previous card in the file; any other link to the card of that
  // number that a heading opened, or, when only continuation cards carry
  // it, to the first of them. kNoCard when no card carries it.
  uint32_t resolve(int number, uint32_t from, LinkInfo::Role role) const;
  uint32_t resolve(const LinkInfo& link) const { return resolve(link.number, link.from, link.role); }
  // The card of `number` that a link other than a block's leads to.
  uint32_t card_of(int number) const;

 private:
  std::vector<int> numbers_;
  std::vector<bool> continuation_;
  std::vector<LinkInfo> links_;
  std::vector<Carrier> by_number_;
};

// For each card, whether a chain of links of any kind from the first card
// reaches it; a continuation card and the page before it reach each other
// by their block, whether or not its two links were added.
std::vector<bool> reached_from_top(const CardLinks& cards);

// A number that more than one card carries, with those cards in file order.
struct SharedNumber {
  int number;
  std::span<const CardLinks::Carrier> cards;
  // True when two of them were opened by headings: then no link can tell
  // them apart.
  bool headings_collide;
};
std::vector<SharedNumber> shared_numbers(const CardLinks& cards);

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
CardTree card_tree(const CardLinks& cards);

}  // namespace rivuvu::card
