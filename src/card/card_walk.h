// One walk over a card file that every reader shares: each line classified
// by the card grammar, and each code inside a card's text handed on in
// order, to a consumer that the reader gives. The checker, the web export
// and the compiler are such consumers; none of them reads the grammar
// itself.
#pragma once

#include <cstdint>
#include <memory>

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

// A line as it stands in a block of the file read ahead: where it begins
// in the block and its length without its line end.
struct BlockLine {
  uint32_t start = 0, length = 0;
  LineEnd end = LineEnd::None;
  // It holds a caret, a carriage return or a byte that is not Shift-JIS:
  // its facts are worth finding, and stand at `facts` in its block's list.
  bool notable = false;
  // Not notable, at most kTextLineBytes bytes and ended by CR LF: in an
  // open card, a line of text that holds nothing to look at. Most of a
  // card file is such lines.
  bool plain = false;
  uint32_t facts = 0;
};

inline constexpr LineFacts kNoFacts{};

// A run of plain lines of an open card's text, in file order.
class PlainLines {
 public:
  PlainLines(const char* block, uint64_t block_offset, const BlockLine* lines, size_t count, uint64_t first,
             uint64_t bytes)
      : block_(block), block_offset_(block_offset), lines_(lines), count_(count), first_(first), bytes_(bytes) {}
  size_t size() const { return count_; }
  // The bytes of lines `i` to the run's end, each with one for its line
  // end, as a page counts them; found ahead, so that a reader that only
  // counts need not look at each line.
  uint64_t bytes_from(size_t i) const {
    uint64_t bytes = bytes_;
    for (size_t k = 0; k < i; ++k) bytes -= lines_[k].length + 1;
    return bytes;
  }
  // The number of the run's first line.
  uint64_t first_number() const { return first_; }
  uint32_t length(size_t i) const { return lines_[i].length; }
  // Line `i` of the run as the walk hands any line on.
  RawLine raw(size_t i) const {
    RawLine raw;
    raw.text = std::string_view(block_ + lines_[i].start, lines_[i].length);
    raw.end = lines_[i].end;
    raw.number = first_ + i;
    raw.offset = block_offset_ + lines_[i].start;
    return raw;
  }
  // A plain line has no facts to tell.
  const LineFacts& facts(size_t) const { return kNoFacts; }

 private:
  const char* block_;
  uint64_t block_offset_;
  const BlockLine* lines_;
  size_t count_;
  uint64_t first_;
  uint64_t bytes_;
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
  // A run of plain lines of text, which the walk may hand on in one call
  // instead of each as line() and line_done(), as this default does; false
  // ends the walk.
  virtual bool plain_lines(const PlainLines& lines);

  // Walking ahead. A reader whose state at a card's start line is mostly
  // what the card before it left can have stretches of the file walked on
  // the threads that read them, ahead of the walk: there a reader of its
  // own kind walks the stretch from its first card start line (in a state
  // guessed from nothing), is marked at the second, and walks on to the
  // stretch's end. When the walk itself reaches the mark, this reader
  // takes what the other found after it, if their states there are equal.
  //
  // A fresh reader for a stretch ahead, called on a reading thread: it may
  // read only what never changes during the walk. Null (as here) when this
  // reader does not walk ahead.
  virtual std::unique_ptr<CardEvents> ahead_reader() const { return nullptr; }
  // Called on a reader from ahead_reader() before the line of its mark.
  virtual void mark() {}
  // Called on the walk's thread when it reaches the mark of `ahead`, which
  // has walked to the end of its stretch: true when this reader's state
  // equals what `ahead`'s was at its mark, and this reader now holds all
  // that `ahead` found after it and its state at the end; the walk then
  // goes on after the stretch. False leaves this reader as it was.
  virtual bool take_ahead(CardEvents& ahead) {
    static_cast<void>(ahead);
    return false;
  }
};

// Bytes of the file that the walk reads ahead as one stretch: the lines
// that begin in it make one batch. The first stretch is smaller, so that
// the walk meets the first cards sooner (a reader may act on them while
// the walk goes on).
inline constexpr size_t kFirstStretchBytes = size_t{1} << 16;
inline constexpr size_t kStretchBytes = size_t{1} << 20;

// How the walk cuts the file into stretches; tests make them small, and
// may have every line handed on by itself.
struct Stretches {
  size_t first = kFirstStretchBytes;
  size_t rest = kStretchBytes;
  bool plain_runs = true;
};

// Walks the whole file from `reader` (just opened, or seeked to a line
// start), reading ahead on threads of its own. Returns the lines walked; a
// read error ends the walk early, and reader.failed() tells.
uint64_t walk_card_file(LineReader& reader, CardEvents& events, Stretches stretches = {});

// Walks from where `reader` stands, on the calling thread, until the
// events end it or the file ends: for a reader of one stretch of cards.
// `card_open` says whether a card is open at that place. Returns the
// number of the last line walked.
uint64_t walk_card_lines(LineReader& reader, CardEvents& events, bool card_open = false);

}  // namespace rivuvu::card
