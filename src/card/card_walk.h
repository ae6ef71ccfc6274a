// One walk over a card file that every reader shares: each line classified
// by the card grammar, and each code inside a card's text handed on in
// order, to a consumer that the reader gives. The checker, the web export
// and the compiler are such consumers; none of them reads the grammar
// itself.
#pragma once

#include <cstdint>

#include "card/grammar.h"
#include "card/line_reader.h"

namespace rivuvu::card {

enum class LineKind : uint8_t {
  Header,     // the first line, "#Filename:" and a name
  CardStart,  // a line that begins with "^CS"
  CardEnd,    // a line that begins with "^CE"
  Text,       // a line of an open card's text; codes may stand in it
  Menu,       // a line of an open card of blanks and whole links only
  Continued,  // " ^LCnnn<続く>^E" in an open card: a continuation block's forward link
  Back,       // " ^LCnnn<戻る>^E" in an open card: its back link
  Outside,    // a line while no card is open (empty lines included)
};

struct CardLine {
  const RawLine& raw;
  const LineFacts& facts;
  LineKind kind;
  // CardStart: the start line's number (every digit that follows "^CS",
  // so that a number past 999 is read whole). Continued and Back: the
  // link's number. Otherwise unused.
  Code number;
};

// What a reader does with the walk. Every call gets the line it belongs to.
class CardEvents {
 public:
  virtual ~CardEvents() = default;
  // Each line, in file order; false ends the walk after it.
  virtual bool line(const CardLine& line) = 0;
  // Each code inside a Text or Menu line, in order, after line(). A link
  // comes with its label, and the walk goes on after the label's "^E":
  // what a label holds is its text.
  virtual void code(const CardLine& line, const Code& code, const Label& label) {
    static_cast<void>(line);
    static_cast<void>(code);
    static_cast<void>(label);
  }
  // After the codes of a Text or Menu line.
  virtual void line_done(const CardLine& line) { static_cast<void>(line); }
};

// Walks the whole file from `reader` (just opened, or seeked to a line
// start), reading ahead on threads of its own. Returns the lines walked; a
// read error ends the walk early, and reader.failed() tells.
uint64_t walk_card_file(LineReader& reader, CardEvents& events);

// Walks from where `reader` stands, on the calling thread, until the
// events end it or the file ends: for a reader of one stretch of cards.
// `card_open` says whether a card is open at that place. Returns the
// number of the last line walked.
uint64_t walk_card_lines(LineReader& reader, CardEvents& events, bool card_open = false);

}  // namespace rivuvu::card
