#include "card/card_scan.h"

#include <algorithm>
#include <cstdio>

#include "card/card_walk.h"
#include "card/page_count.h"

namespace rivuvu::card {
namespace {

// How much of the file's start is looked at to tell whether it is a card
// file at all.
constexpr uint64_t kSniffBytes = 64 * 1024;
// The longest title kept per card.
constexpr size_t kTitleBytes = 200;

// A card file begins with its header line, or at least has a card start
// line soon after its start.
FileKind sniff(LineReader& reader) {
  RawLine line;
  bool first = true;
  FileKind kind = FileKind::NotCards;
  while (reader.next(line)) {
    if (first && line.text.starts_with(kHeaderPrefix)) {
      kind = line.text == kMergedHeader ? FileKind::Merged : FileKind::Cards;
      break;
    }
    first = false;
    if (line.text.starts_with(kCardStartMarker)) {
      kind = FileKind::Cards;
      break;
    }
    if (line.offset > kSniffBytes) break;
  }
  reader.seek(0, 1);
  return kind;
}

// The first kTitleBytes of a title at most, never half a character.
void cut_title(std::string& title) {
  if (title.size() <= kTitleBytes) return;
  size_t cut = 0;
  while (cut < title.size()) {
    const size_t step = is_lead_byte(static_cast<unsigned char>(title[cut])) ? 2 : 1;
    if (cut + step > kTitleBytes) break;
    cut += step;
  }
  title.resize(cut);
}

// Builds the index from the walk and reports every problem of form.
class Scanner : public CardEvents {
 public:
  Scanner(Reporter& reporter, CardIndex& index) : out_(reporter), index_(index) {}

  bool line(const CardLine& line) override;
  void code(const CardLine& line, const Code& code, const Label& label) override;
  void line_done(const CardLine& line) override;
  bool plain_lines(const PlainLines& lines) override;
  void finish();

 private:
  enum class Expect { Nothing, EndLine, EmptyLine, StartLine, BackLink };

  void error(uint64_t line, const std::string& text) { out_.report(line, Severity::Error, text); }
  void warning(uint64_t line, const std::string& text) { out_.report(line, Severity::Warning, text); }

  void check_line_end(const RawLine& raw, const LineFacts& facts);
  void check_encoding(const RawLine& raw, const LineFacts& facts);
  void card_start(const CardLine& line);
  void card_end(const RawLine& raw);
  void back_link(const CardLine& line);
  void forward_link(const CardLine& line);
  // The start of a line of text or links; its codes and its end follow.
  void text_start(const CardLine& line);
  void outside(const RawLine& raw);
  uint32_t open_card() const { return static_cast<uint32_t>(index_.cards.size() - 1); }
  // Ends the open card, with a warning when its page is full.
  void close_card();
  // The continuation block's next element was not `what`.
  void block_broken(uint64_t line, const std::string& what);
  bool check_card_number(const Code& code, uint64_t line);
  bool check_popup_number(const Code& code, uint64_t line, const char* what);
  void flush_outside(bool cards_follow);

  Reporter& out_;
  CardIndex& index_;
  bool bracketed_ = false;  // the file's form, from its first number
  bool form_known_ = false;
  bool open_ = false;
  bool continuation_ = false;  // the open card was opened by a block
  bool previous_empty_ = false;
  uint64_t card_lines_ = 0;  // lines of the open card so far
  PageCount page_;
  bool second_line_is_heading_ = false;
  bool previous_counted_ = false;
  Expect expect_ = Expect::Nothing;
  int expected_number_ = -1, closed_number_ = -1;
  uint64_t block_line_ = 0;
  uint64_t outside_first_ = 0, outside_last_ = 0;  // a run of text outside cards
  uint64_t last_line_ = 0;
  // The line of text being read: its links, and the open card's title
  // while it has none.
  size_t links_here_ = 0;
  bool title_done_ = false, building_title_ = false;
  size_t title_from_ = 0;
  std::string title_;
};

bool Scanner::line(const CardLine& line) {
  const RawLine& raw = line.raw;
  last_line_ = raw.number;
  check_line_end(raw, line.facts);
  check_encoding(raw, line.facts);
  if (raw.number == 1 && line.kind != LineKind::Header) {
    error(1, "the first line is not the header line \"#Filename:NAME\"");
    if (line.kind == LineKind::Outside) return true;
  }
  switch (line.kind) {
    case LineKind::Header:
      index_.document_name = std::string(raw.text.substr(kHeaderPrefix.size()));
      break;
    case LineKind::CardStart:
      card_start(line);
      break;
    case LineKind::CardEnd:
      card_end(raw);
      break;
    case LineKind::Back:
      back_link(line);
      break;
    case LineKind::Continued:
      forward_link(line);
      break;
    case LineKind::Text:
    case LineKind::Menu:
      text_start(line);
      break;
    case LineKind::Outside:
      outside(raw);
      break;
  }
  previous_empty_ = line.kind != LineKind::Header && raw.text.empty();
  return true;
}

void Scanner::check_line_end(const RawLine& raw, const LineFacts& facts) {
  if (facts.first_cr != std::string_view::npos)
    error(raw.number, "carriage return inside the line (byte " + std::to_string(facts.first_cr + 1) + ")");
  if (raw.end == LineEnd::Lf)
    error(raw.number, "the line ends with a line feed alone, not CR LF");
  else if (raw.end == LineEnd::None)
    warning(raw.number, "the last line has no line end (CR LF)");
}

void Scanner::check_encoding(const RawLine& raw, const LineFacts& facts) {
  const ShiftJisFault fault = facts.fault;
  if (fault.kind == ShiftJisFault::BadByte) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(raw.text[fault.column]));
    error(raw.number, std::string("byte ") + hex + " at byte " + std::to_string(fault.column + 1) +
                          " is not Shift-JIS");
  } else if (fault.kind == ShiftJisFault::SplitCharacter) {
    error(raw.number, "a double-byte character is split across two lines (byte " +
                          std::to_string(fault.column + 1) + ")");
  }
}

bool Scanner::check_card_number(const Code& code, uint64_t line) {
  const char* what = code.kind == CodeKind::CardStart ? "card start line" : "link";
  if (code.number < 0) {
    error(line, std::string(what) + " without a card number");
    return false;
  }
  if (!form_known_) {
    form_known_ = true;
    bracketed_ = code.bracketed;
    if (bracketed_) index_.kind = FileKind::SourceCards;
  } else if (code.bracketed != bracketed_) {
    error(line, bracketed_ ? std::string(what) + " with a card number out of brackets in a source card file"
                           : std::string(what) + " with a card number in brackets in a card file");
  }
  if (code.digits != kCardDigits) {
    error(line, "card number " + number_text(code.number) + " has " + std::to_string(code.digits) +
                    " digits, not 3");
  }
  return true;
}

bool Scanner::check_popup_number(const Code& code, uint64_t line, const char* what) {
  if (code.number < 0 || code.digits != kPopupDigits) {
    error(line, std::string(what) + " without a two-digit popup number");
    return false;
  }
  if (code.number > kLastPopupNumber) {
    error(line, std::string(what) + " " + number_text(code.number, kPopupDigits) + " is outside 00 to 29");
    return false;
  }
  return true;
}

void Scanner::block_broken(uint64_t line, const std::string& what) {
  error(line, "continuation block (line " + std::to_string(block_line_) + ") is not whole: " + what +
                  " must follow");
  expect_ = Expect::Nothing;
}

void Scanner::flush_outside(bool cards_follow) {
  if (outside_first_ == 0) return;
  const std::string where = outside_first_ == outside_last_
                                ? "line " + std::to_string(outside_first_)
                                : "lines " + std::to_string(outside_first_) + " to " +
                                      std::to_string(outside_last_);
  if (cards_follow || index_.cards.empty())
    error(outside_first_, "text outside any card (" + where + ")");
  else
    warning(outside_first_, "text after the last card (" + where + "), such as an appended tree file");
  outside_first_ = outside_last_ = 0;
}

void Scanner::close_card() {
  if (!open_) return;
  if (page_.full())
    warning(index_.cards.back().line, "the page of card " + number_text(index_.number(open_card())) + " holds " +
                                          std::to_string(page_.bytes()) + " counted bytes; a page holds fewer than " +
                                          std::to_string(kPageByteLimit));
  open_ = false;
}

void Scanner::card_start(const CardLine& line) {
  const RawLine& raw = line.raw;
  const Code& code = line.number;
  const int number = code.number;
  if (number < 0) {
    error(raw.number, "card start line without a card number");
  } else {
    check_card_number(code, raw.number);
    const std::string_view rest = raw.text.substr(code.end);
    if (!rest.empty() && !rest.starts_with(kSystemMarker))
      error(raw.number, "text after the card number of a card start line");
  }
  flush_outside(true);
  if (open_) {
    error(raw.number, "card start line before the end line of card " + number_text(index_.number(open_card())) +
                          " (line " + std::to_string(index_.cards.back().line) + ")");
    close_card();
  }
  bool continuation = false;
  if (expect_ == Expect::StartLine) {
    if (number == expected_number_) {
      continuation = true;
      expect_ = Expect::BackLink;
    } else {
      block_broken(raw.number, "the start line of card " + number_text(expected_number_));
    }
  } else if (expect_ == Expect::EmptyLine) {
    block_broken(raw.number, "an empty line before the continuation card");
  } else if (expect_ != Expect::Nothing) {
    block_broken(raw.number, "the card end line");
  }
  if (index_.cards.empty() && number != 0)
    error(raw.number, "the first card is " + number_text(number) + "; a card file begins with card 000");
  index_.cards.push_back({raw.number, raw.offset, {}});
  index_.links.add_card(number, continuation);
  out_.card_opened(open_card(), number);
  open_ = true;
  continuation_ = continuation;
  card_lines_ = 0;
  title_done_ = false;
  page_.restart();
  second_line_is_heading_ = false;
}

void Scanner::card_end(const RawLine& raw) {
  if (raw.text != kCardEndLine) error(raw.number, "text after the card end code");
  if (!open_) {
    error(raw.number, "card end line with no open card");
    if (expect_ != Expect::Nothing) block_broken(raw.number, "a new card");
    return;
  }
  if (expect_ == Expect::EndLine) {
    expect_ = Expect::EmptyLine;
    closed_number_ = index_.number(open_card());
  } else if (expect_ != Expect::Nothing) {
    block_broken(raw.number, "the back link of the continuation card");
  }
  close_card();
}

void Scanner::back_link(const CardLine& line) {
  const RawLine& raw = line.raw;
  ++card_lines_;
  const int number = line.number.number;
  if (expect_ == Expect::BackLink && card_lines_ == 1) {
    if (number != closed_number_)
      error(raw.number, "the back link leads to card " + number_text(number) + ", not to card " +
                            number_text(closed_number_) + " just closed");
  } else {
    error(raw.number, "back link \"<戻る>\" outside a continuation block");
  }
  expect_ = Expect::Nothing;
  check_card_number(line.number, raw.number);
  index_.links.add_link({LinkInfo::Back, number, open_card(), raw.number});
  previous_counted_ = false;
}

void Scanner::forward_link(const CardLine& line) {
  const RawLine& raw = line.raw;
  ++card_lines_;
  if (expect_ == Expect::BackLink)
    block_broken(raw.number, "the back link \" ^LC" + number_text(closed_number_) + "<戻る>^E\"");
  else if (expect_ != Expect::Nothing)
    block_broken(raw.number, "the card end line");
  if (!previous_empty_)
    error(raw.number, "an empty line must come before the link \"<続く>\"");
  else if (previous_counted_)
    page_.take_back_one();  // the block's own empty line
  check_card_number(line.number, raw.number);
  expect_ = Expect::EndLine;
  expected_number_ = line.number.number;
  block_line_ = raw.number;
  index_.links.add_link({LinkInfo::Forward, line.number.number, open_card(), raw.number});
  previous_counted_ = false;
}

void Scanner::text_start(const CardLine& line) {
  ++card_lines_;
  if (expect_ == Expect::BackLink)
    block_broken(line.raw.number, "the back link \" ^LC" + number_text(closed_number_) + "<戻る>^E\"");
  else if (expect_ != Expect::Nothing)
    block_broken(line.raw.number, "the card end line");
  links_here_ = 0;
  building_title_ = !title_done_ && line.kind == LineKind::Text;
  title_.clear();
  title_from_ = 0;
}

void Scanner::code(const CardLine& line, const Code& code, const Label& label) {
  const RawLine& raw = line.raw;
  const uint32_t from = open_card();
  if (building_title_) {
    // A reader sees the text and the labels, never the codes.
    title_.append(raw.text.substr(title_from_, code.at - title_from_));
    if (code.kind == CodeKind::Link) title_.append(label.text);
    title_from_ = code.kind == CodeKind::CardStart ? raw.text.size() : code.kind == CodeKind::Link ? label.end : code.end;
  }
  switch (code.kind) {
    case CodeKind::CardStart:
      error(raw.number, "card start code inside a card's text");
      break;
    case CodeKind::Link: {
      ++links_here_;
      const bool usable = check_card_number(code, raw.number);
      if (!label.found) error(raw.number, "link to card " + number_text(code.number) + " has no \"^E\"");
      if (label.text == kContinuedLabel || label.text == kBackLabel)
        error(raw.number, std::string("continuation link not alone on its line as \" ^LCnnn") +
                              (label.text == kContinuedLabel ? "<続く>" : "<戻る>") + "^E\"");
      if (usable)
        index_.links.add_link(
            {line.kind == LineKind::Menu ? LinkInfo::Menu : LinkInfo::Text, code.number, from, raw.number});
      break;
    }
    case CodeKind::PopupLink:
      if (check_popup_number(code, raw.number, "popup link"))
        index_.popup_links.push_back({code.number, from, raw.number});
      break;
    case CodeKind::PopupCode:
      if (check_popup_number(code, raw.number, "popup code") &&
          index_.popup_card[static_cast<size_t>(code.number)] == kNoCard)
        index_.popup_card[static_cast<size_t>(code.number)] = from;
      break;
    case CodeKind::LinkEnd:
      break;
  }
}

void Scanner::line_done(const CardLine& line) {
  const std::string_view t = line.raw.text;
  const bool menu = line.kind == LineKind::Menu;
  // Bytes counted for the page as the card writer counts them: not the
  // empty line after the start line, not the heading, not the
  // continuation links; a menu link counts its title.
  const bool first_card = index_.cards.size() == 1;
  bool counted = true;
  if (card_lines_ == 1 && t.empty()) {
    counted = false;
    second_line_is_heading_ = !first_card;
  } else if (card_lines_ == 2 && (second_line_is_heading_ || continuation_)) {
    // A heading is not counted, nor the line that made the page full,
    // which was counted on the page before.
    counted = false;
  }
  previous_counted_ = counted;
  if (counted) page_.add((menu ? t.size() - std::min(t.size(), links_here_ * kLinkCodeBytes) : t.size()) + 1);

  if (!menu && t.size() > kTextLineBytes)
    warning(line.raw.number, "text line of " + std::to_string(t.size()) + " bytes; a line holds at most 79");
  if (building_title_) {
    if (title_from_ < t.size()) title_.append(t.substr(title_from_));
    const size_t first = title_.find_first_not_of(' ');
    if (first != std::string::npos) {
      title_.erase(0, first);
      cut_title(title_);
      index_.cards.back().title = std::move(title_);
      title_done_ = true;
    }
    title_.clear();
    building_title_ = false;
  }
}

bool Scanner::plain_lines(const PlainLines& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    // Past its first two lines and its title, with no block under way, a
    // plain line of a card only adds its bytes to the page.
    if (expect_ != Expect::Nothing || !title_done_ || card_lines_ < 2) {
      const RawLine raw = lines.raw(i);
      const CardLine line{raw, lines.facts(i), LineKind::Text, {}};
      this->line(line);
      line_done(line);
      continue;
    }
    ++card_lines_;
    page_.add(lines.length(i) + 1);
    previous_counted_ = true;
    previous_empty_ = lines.length(i) == 0;
  }
  last_line_ = lines.first_number() + lines.size() - 1;
  return true;
}

void Scanner::outside(const RawLine& raw) {
  const std::string_view t = raw.text;
  if (t.empty()) {
    if (expect_ == Expect::EmptyLine) expect_ = Expect::StartLine;
    return;
  }
  if (index_.kind == FileKind::Merged && t.starts_with(kHeaderPrefix)) return;
  if (expect_ != Expect::Nothing) block_broken(raw.number, "a new card");
  if (outside_first_ == 0) outside_first_ = raw.number;
  outside_last_ = raw.number;
}

void Scanner::finish() {
  if (open_) {
    error(index_.cards.back().line, "card " + number_text(index_.number(open_card())) + " has no end line");
    close_card();
  }
  if (expect_ != Expect::Nothing) block_broken(last_line_, "the rest of the block before the end of the file");
  flush_outside(false);
  if (index_.cards.empty()) error(0, "the file holds no card");
}

std::string line_text(uint64_t line) { return "line " + std::to_string(line); }

// Cards that share a number: links lead to the one a heading opened, and a
// continuation card is reached by its "<続く>" link; but a viewer that
// looks the number up shows the first card of that number in the file.
// Two cards that headings opened leave a link nothing to tell them apart.
void shared_number_problems(const CardIndex& index, std::vector<LinkProblem>& problems) {
  for (const SharedNumber& shared : shared_numbers(index.links)) {
    const uint32_t target = index.links.card_of(shared.number);
    const uint32_t seen = shared.cards.front().second;
    const std::string number = number_text(shared.number);
    for (size_t k = 1; k < shared.cards.size(); ++k) {
      const uint32_t earlier = shared.cards[k - 1].second, later = shared.cards[k].second;
      const std::string both = "card number " + number + " is carried by " + line_text(index.cards[earlier].line) +
                               " and " + line_text(index.cards[later].line);
      if (index.links.continuation(earlier) || index.links.continuation(later)) {
        std::string text = both + ", one a continuation card; links to " + number + " lead to the card at " +
                           line_text(index.cards[target].line);
        if (seen != target)
          text += ", but a viewer that looks numbers up shows the card at " + line_text(index.cards[seen].line);
        problems.push_back({LinkProblem::SharedNumber, index.cards[later].line, Severity::Warning,
                            text + " (rivuvu --compile numbers every card once)"});
      } else {
        problems.push_back({LinkProblem::HeadingsCollide, index.cards[later].line, Severity::Error,
                            both + ", both opened by a heading: a link cannot tell them apart"});
      }
    }
  }
}

void target_problems(const CardIndex& index, std::vector<LinkProblem>& problems) {
  for (const LinkInfo& link : index.links.links())
    if (index.links.resolve(link) == kNoCard)
      problems.push_back({LinkProblem::NoSuchCard, link.line, Severity::Error,
                          "link to card " + number_text(link.number) + ", which no card carries"});
  for (const PopupLinkInfo& link : index.popup_links)
    if (index.popup_card[static_cast<size_t>(link.number)] == kNoCard)
      problems.push_back({LinkProblem::NoSuchPopup, link.line, Severity::Error,
                          "popup link to popup " + number_text(link.number, kPopupDigits) +
                              ", which no popup code has"});
}

void reach_problems(const CardIndex& index, std::vector<LinkProblem>& problems) {
  const std::vector<bool> reached = reached_from_top(index.links);
  for (uint32_t c = 0; c < index.cards.size(); ++c) {
    // A second card that a heading opened under one number is an error of
    // its own already.
    const bool second_heading = !index.links.continuation(c) && index.links.card_of(index.number(c)) != c;
    if (!reached[c] && !second_heading)
      problems.push_back({LinkProblem::Unreached, index.cards[c].line, Severity::Warning,
                          "card " + number_text(index.number(c)) + " is reached by no chain of links from card 000"});
  }
}

}  // namespace

std::vector<LinkProblem> link_problems(const CardIndex& index) {
  std::vector<LinkProblem> problems;
  if (index.kind == FileKind::NotCards) return problems;
  shared_number_problems(index, problems);
  target_problems(index, problems);
  reach_problems(index, problems);
  return problems;
}

void report_link_problems(const CardIndex& index, Reporter& reporter) {
  for (const LinkProblem& problem : link_problems(index)) reporter.report(problem.line, problem.severity, problem.text);
}

CardIndex scan_card_file(LineReader& reader, Reporter& reporter) {
  CardIndex index;
  index.kind = sniff(reader);
  if (index.kind == FileKind::NotCards) {
    reporter.report(0, Severity::Error, "not a card file: it begins with no header line \"#Filename:\" and no card");
    return index;
  }
  Scanner scanner(reporter, index);
  index.lines = walk_card_file(reader, scanner);
  if (reader.failed()) return index;
  scanner.finish();
  index.links.index_numbers();
  return index;
}

}  // namespace rivuvu::card
