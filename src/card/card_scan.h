// One streaming pass over a card file: the table of its cards and links,
// and every problem of its form reported as it is met. Memory holds the
// table, never the text (beyond the lines being read).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_links.h"
#include "card/card_number.h"
#include "card/card_walk.h"
#include "card/grammar.h"
#include "card/line_reader.h"

namespace rivuvu::card {

enum class Severity { Error, Warning };

// Where problems go; `line` 0 means the file as a whole.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void report(uint64_t line, Severity severity, const std::string& text) = 0;
  // The scan has just met the start line of card `card` (counted from 0 in
  // file order), which carries `number` (-1 for none): a reader may act on
  // the cards before the scan ends.
  virtual void card_opened(uint32_t card, int number) {
    static_cast<void>(card);
    static_cast<void>(number);
  }
};

enum class FileKind {
  NotCards,     // neither a header line nor a card start line near the start
  Cards,        // a card file
  SourceCards,  // card numbers in brackets
  Merged,       // a merged card file: card 000 lists the inputs
};

struct CardInfo {
  uint64_t line = 0;     // of its card start line
  uint64_t offset = 0;   // of its card start line
  std::string title;     // its first text line without codes (Shift-JIS)
};

struct PopupLinkInfo {
  int number = -1;
  uint32_t from = 0;
  uint64_t line = 0;
};

struct CardIndex {
  FileKind kind = FileKind::NotCards;
  std::string document_name;  // from the header line (Shift-JIS)
  std::vector<CardInfo> cards;
  // Their numbers and links; every number indexed once the scan is done.
  CardLinks links;
  std::vector<PopupLinkInfo> popup_links;
  // The first card that holds each popup code, kNoCard for none.
  std::array<uint32_t, kLastPopupNumber + 1> popup_card;
  uint64_t lines = 0;

  CardIndex() { popup_card.fill(kNoCard); }
  int number(uint32_t card) const { return links.number(card); }
};

// Reads the whole file from `reader` (just opened) into the index,
// reporting every problem of its form. For a file that is no card file,
// only the kind is set and one error says why. A read error ends the scan
// early; the reader's failed() tells.
CardIndex scan_card_file(LineReader& reader, Reporter& reporter, Stretches stretches = {});

// A problem that only the whole file shows: where its links lead.
struct LinkProblem {
  enum Kind {
    SharedNumber,     // a continuation card shares a number (a warning)
    HeadingsCollide,  // two cards that headings opened share a number
    NoSuchCard,       // a link to a number that no card carries
    NoSuchPopup,      // a popup link to a popup that no popup code has
    Unreached,        // a card that no chain of links from card 000 reaches (a warning)
  } kind;
  uint64_t line;
  Severity severity;
  std::string text;
};

// The link problems of a scanned card file, in the order of their kinds
// above and each kind in file order.
std::vector<LinkProblem> link_problems(const CardIndex& index);
// Reports them.
void report_link_problems(const CardIndex& index, Reporter& reporter);

}  // namespace rivuvu::card
