// Writing the card file format: the header line, card start and end lines,
// link lines and the continuation block, with the markers of grammar.h.
// Everything that writes card elements goes through here, so the card file and the source card file
// (whose card numbers stand in brackets) can never disagree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text_bytes.h"
#include "card/card_links.h"
#include "card/card_number.h"
#include "card/grammar.h"
#include "platform/text_file.h"

namespace rivuvu {

// The grammar's figures and markers, named here as the writers use them.
using card::kBackLabel;
using card::kCardDigits;
using card::kCardStartMarker;
using card::kContinuedLabel;
using card::kHeaderPrefix;
using card::kLinkEndMarker;
using card::kLinkMarker;
using card::kPageByteLimit;
using card::kPopupCodeMarker;
using card::kPopupDigits;
using card::kPopupLinkMarker;
using card::kSystemMarker;
using card::kTextLineBytes;
using card::append_padded_number;
using card::kCardEndLine;

// How card numbers are written: plain "007" in the card file, "[007]" in the
// source card file. Numbers take at least three digits and any more they
// need (1000 stays 1000).
enum class NumberForm { Plain, Bracketed };

// The link labels of a continuation block (Shift-JIS "<続く>" and "<戻る>").
const std::string& continued_label();
const std::string& back_label();

// A card number in the given form.
std::string card_number_text(int64_t number, NumberForm form);

// The four writes that end a page and open its continuation card `next`,
// which links back to `back`: the forward link, the card end line, the new
// card's start line and the back link.
void write_continuation_block(platform::TextWriter& out, int64_t next, int64_t back,
                              NumberForm form = NumberForm::Plain);

// The card file and, when one is given, the source card file, written in
// lock-step: each element goes to both, numbers in each file's form.
// `Out` is a platform::TextWriter, or TextBytes for a part written apart.
template <class Out>
class CardOutputOf {
 public:
  // `source` may be null: then only the card file is written. `written`,
  // when given, gets every card and link written, as a reader of the card
  // file would find them.
  CardOutputOf(Out& cards, Out* source, card::CardLinks* written = nullptr)
      : cards_(cards), source_(source), written_(written) {}

  // For a part of the files written on its own: a card is open before the
  // first card written here. `written` then counts that card as its card 0
  // in the links it gets (their `from`), and its own first card as card 1.
  void begin_inside_card() { inside_card_ = true; }

  // "#Filename:" and the name, then one empty line.
  void header(std::string_view file_name);
  // The start line of a card opened at a heading, then one empty line.
  void card_start(int64_t number);
  void card_end();
  // A menu link: `indent` blanks, the link to `number` and its label.
  void link(size_t indent, int64_t number, std::string_view label);
  // One text line of the open card: no line feed in it, and followed in
  // memory by platform::kLineSlack readable bytes.
  void text_line(std::string_view text);
  void continuation_block(int64_t next, int64_t back);

 private:
  void both(std::string_view text);
  void record_card(int64_t number, bool continuation);
  void record_link(card::LinkInfo::Role role, int64_t number);

  Out& cards_;
  Out* source_;
  card::CardLinks* written_;
  uint32_t open_card_ = 0;  // the card written last, counted from 0
  bool inside_card_ = false;
  std::string line_;  // where a card line is put together
};

using CardOutput = CardOutputOf<platform::TextWriter>;
using CardBytesOutput = CardOutputOf<TextBytes>;

}  // namespace rivuvu
