// One streaming pass over a card file: the table of its cards and links,
// and every problem of its form reported as it is met. Memory holds the
// table, never the text (beyond the line being read).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "card/grammar.h"
#include "card/line_reader.h"

namespace rivuvu::card {

enum class Severity { Error, Warning };

struct CardInfo;

// Where problems go; `line` 0 means the file as a whole.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void report(uint64_t line, Severity severity, const std::string& text) = 0;
  // The scan has just met the start line of card `card` (counted from 0 in
  // file order), whose number and place `info` holds: a reader may act on
  // the cards before the scan ends.
  virtual void card_opened(uint32_t card, const CardInfo& info) {
    static_cast<void>(card);
    static_cast<void>(info);
  }
};

enum class FileKind {
  NotCards,     // neither a header line nor a card start line near the start
  Cards,        // a card file
  SourceCards,  // card numbers in brackets
  Merged,       // a merged card file: card 000 lists the inputs
};

struct CardInfo {
  int number = -1;
  uint64_t line = 0;     // of its card start line
  uint64_t offset = 0;   // of its card start line
  bool continuation = false;  // opened by a continuation block
  std::string title;     // its first text line without codes (Shift-JIS)
};

struct LinkInfo {
  enum Role : uint8_t { Text, Menu, Forward, Back } role = Text;
  int number = -1;
  uint32_t from = 0;  // index of the card that holds it
  uint64_t line = 0;
};

struct PopupLinkInfo {
  int number = -1;
  uint32_t from = 0;
  uint64_t line = 0;
};

inline constexpr uint32_t kNoCard = UINT32_MAX;

struct CardIndex {
  FileKind kind = FileKind::NotCards;
  std::string document_name;  // from the header line (Shift-JIS)
  std::vector<CardInfo> cards;
  std::vector<LinkInfo> links;
  std::vector<PopupLinkInfo> popup_links;
  // The first card that holds each popup code, kNoCard for none.
  std::array<uint32_t, kLastPopupNumber + 1> popup_card;
  // (number, card index), sorted: the cards that carry each number.
  std::vector<std::pair<int, uint32_t>> by_number;
  uint64_t lines = 0;

  CardIndex() { popup_card.fill(kNoCard); }
  // The card a link from card `from` to `number` leads to, as the writer
  // meant it: "<続く>" and "<戻る>" of a continuation block lead to the next
  // and the previous card in the file; any other link to the card of that
  // number that a heading opened, or, when only continuation cards carry
  // it, to the first of them. kNoCard when no card carries it.
  uint32_t resolve(int number, uint32_t from, LinkInfo::Role role = LinkInfo::Text) const;
  // The card of `number` that other links lead to (see resolve).
  uint32_t card_of(int number) const;
  // The cards that carry `number`, in file order.
  std::pair<const std::pair<int, uint32_t>*, const std::pair<int, uint32_t>*> carrying(int number) const;
};

// Reads the whole file from `reader` (just opened) into the index,
// reporting every problem of its form. For a file that is no card file,
// only the kind is set and one error says why. A read error ends the scan
// early; the reader's failed() tells.
CardIndex scan_card_file(LineReader& reader, Reporter& reporter);

// "012": a card number as the file writes it.
std::string number_text(int number, size_t digits = kCardDigits);

}  // namespace rivuvu::card
