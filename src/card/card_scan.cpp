#include "card/card_scan.h"

#include <algorithm>
#include <cstdio>
#include <memory>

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

// What a scanner that walked a stretch ahead found: the reports and the
// cards opened, in file order.
class Recorder : public Reporter {
 public:
  struct Event {
    uint64_t line;
    Severity severity;
    std::string text;
    bool opened = false;  // a card opened: `card` and `number`, no report
    uint32_t card = 0;
    int number = -1;
  };
  void report(uint64_t line, Severity severity, const std::string& text) override {
    events.push_back({line, severity, text});
  }
  void card_opened(uint32_t card, int number) override {
    events.push_back({0, Severity::Error, {}, true, card, number});
  }
  std::vector<Event> events;
};

// The index and the reports of a scanner that walks a stretch ahead.
struct AheadStore {
  CardIndex index;
  Recorder out;
};

// Builds the index from the walk and reports every problem of form.
class Scanner : public CardEvents {
 public:
  Scanner(Reporter& reporter, CardIndex& index)
      : out_(reporter), index_(index), merged_file_(index.kind == FileKind::Merged) {
    s_.merged_ = merged_file_;
  }

  bool line(const CardLine& line) override;
  void code(const CardLine& line, const Code& code, const Label& label) override;
  void line_done(const CardLine& line) override;
  bool plain_lines(const PlainLines& lines) override;
  std::unique_ptr<CardEvents> ahead_reader() const override;
  void mark() override;
  bool take_ahead(CardEvents& ahead) override;
  void finish();

 private:
  enum class Expect { Nothing, EndLine, EmptyLine, StartLine, BackLink };

  // Everything the scan carries from one line to the next.
  struct State {
    // A merged card file, whose inputs' header lines stand between cards,
    // until a number in brackets makes it a source card file.
    bool merged_ = false;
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
  // True when the scan goes on alike from either state at a card start
  // line: what that line and those after it read is equal in both (the
  // rest the start line sets anew, or it is read only in a state that must
  // first set it again).
  static bool same_at_card_start(const State& a, const State& b);

  // What a scanner walking ahead holds at its mark.
  struct Mark {
    State state;
    size_t events = 0, cards = 0, links = 0, popup_links = 0;
  };

  // A scanner of its own index and reports, for a stretch ahead.
  Scanner(std::unique_ptr<AheadStore> store, bool merged)
      : store_(std::move(store)), out_(store_->out), index_(store_->index), merged_file_(merged) {
    s_.merged_ = merged;
  }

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
  // Adds what `ahead` found after its mark.
  void append(Scanner& ahead);

  std::unique_ptr<AheadStore> store_;  // a scanner walking ahead only
  Reporter& out_;
  CardIndex& index_;
  const bool merged_file_;  // the file's kind before the scan
  State s_;
  Mark mark_;
};

bool Scanner::same_at_card_start(const State& a, const State& b) {
  if (a.merged_ != b.merged_ || a.form_known_ != b.form_known_ || a.open_ != b.open_ || a.expect_ != b.expect_ ||
      a.outside_first_ != b.outside_first_ || a.outside_last_ != b.outside_last_)
    return false;
  if (a.form_known_ && a.bracketed_ != b.bracketed_) return false;
  // A card left open is closed with a warning when its page is full.
  if (a.open_ && !(a.page_ == b.page_)) return false;
  // A block under way names its line when it breaks, and goes on at a
  // start line to the card it expects after the card it closed.
  if (a.expect_ != Expect::Nothing && a.block_line_ != b.block_line_) return false;
  if (a.expect_ == Expect::StartLine &&
      (a.expected_number_ != b.expected_number_ || a.closed_number_ != b.closed_number_))
    return false;
  return true;
}

std::unique_ptr<CardEvents> Scanner::ahead_reader() const {
  return std::unique_ptr<CardEvents>(new Scanner(std::make_unique<AheadStore>(), merged_file_));
}

void Scanner::mark() {
  mark_ = {s_, store_->out.events.size(), index_.cards.size(), index_.links.links().size(),
           index_.popup_links.size()};
}

bool Scanner::take_ahead(CardEvents& events) {
  // Only a scanner from ahead_reader() walks ahead of a scanner.
  Scanner& ahead = static_cast<Scanner&>(events);
  if (!same_at_card_start(s_, ahead.mark_.state) || index_.cards.size() < ahead.mark_.cards) return false;
  append(ahead);
  s_ = std::move(ahead.s_);
  return true;
}

void Scanner::append(Scanner& ahead) {
  const Mark& mark = ahead.mark_;
  CardIndex& found = ahead.index_;
  // The cards before the mark are this scanner's last ones.
  const uint32_t shift = static_cast<uint32_t>(index_.cards.size() - mark.cards);
  for (size_t c = mark.cards; c < found.cards.size(); ++c) {
    index_.cards.push_back(std::move(found.cards[c]));
    index_.links.add_card(found.links.number(static_cast<uint32_t>(c)),
                          found.links.continuation(static_cast<uint32_t>(c)));
  }
  const std::vector<LinkInfo>& links = found.links.links();
  for (size_t k = mark.links; k < links.size(); ++k) {
    LinkInfo link = links[k];
    link.from += shift;
    index_.links.add_link(link);
  }
  for (size_t k = mark.popup_links; k < found.popup_links.size(); ++k) {
    PopupLinkInfo link = found.popup_links[k];
    link.from += shift;
    index_.popup_links.push_back(link);
  }
  // A popup code that the cards before the mark hold is held here too.
  for (size_t p = 0; p < index_.popup_card.size(); ++p)
    if (index_.popup_card[p] == kNoCard && found.popup_card[p] != kNoCard && found.popup_card[p] >= mark.cards)
      index_.popup_card[p] = found.popup_card[p] + shift;
  std::vector<Recorder::Event>& events = ahead.store_->out.events;
  for (size_t e = mark.events; e < events.size(); ++e) {
    Recorder::Event& event = events[e];
    if (event.opened)
      out_.card_opened(event.card + shift, event.number);
    else
      out_.report(event.line, event.severity, event.text);
  }
}

bool Scanner::line(const CardLine& line) {
  const RawLine& raw = line.raw;
  s_.last_line_ = raw.number;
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
  s_.previous_empty_ = line.kind != LineKind::Header && raw.text.empty();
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
  if (!s_.form_known_) {
    s_.form_known_ = true;
    s_.bracketed_ = code.bracketed;
    if (s_.bracketed_) {
      index_.kind = FileKind::SourceCards;
      s_.merged_ = false;
    }
  } else if (code.bracketed != s_.bracketed_) {
    error(line, s_.bracketed_ ? std::string(what) + " with a card number out of brackets in a source card file"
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
  error(line, "continuation block (line " + std::to_string(s_.block_line_) + ") is not whole: " + what +
                  " must follow");
  s_.expect_ = Expect::Nothing;
}

void Scanner::flush_outside(bool cards_follow) {
  if (s_.outside_first_ == 0) return;
  const std::string where = s_.outside_first_ == s_.outside_last_
                                ? "line " + std::to_string(s_.outside_first_)
                                : "lines " + std::to_string(s_.outside_first_) + " to " +
                                      std::to_string(s_.outside_last_);
  if (cards_follow || index_.cards.empty())
    error(s_.outside_first_, "text outside any card (" + where + ")");
  else
    warning(s_.outside_first_, "text after the last card (" + where + "), such as an appended tree file");
  s_.outside_first_ = s_.outside_last_ = 0;
}

void Scanner::close_card() {
  if (!s_.open_) return;
  if (s_.page_.full())
    warning(index_.cards.back().line, "the page of card " + number_text(index_.number(open_card())) + " holds " +
                                          std::to_string(s_.page_.bytes()) +
                                          " counted bytes; a page holds fewer than " + std::to_string(kPageByteLimit));
  s_.open_ = false;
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
  if (s_.open_) {
    error(raw.number, "card start line before the end line of card " + number_text(index_.number(open_card())) +
                          " (line " + std::to_string(index_.cards.back().line) + ")");
    close_card();
  }
  bool continuation = false;
  if (s_.expect_ == Expect::StartLine) {
    if (number == s_.expected_number_) {
      continuation = true;
      s_.expect_ = Expect::BackLink;
    } else {
      block_broken(raw.number, "the start line of card " + number_text(s_.expected_number_));
    }
  } else if (s_.expect_ == Expect::EmptyLine) {
    block_broken(raw.number, "an empty line before the continuation card");
  } else if (s_.expect_ != Expect::Nothing) {
    block_broken(raw.number, "the card end line");
  }
  if (index_.cards.empty() && number != 0)
    error(raw.number, "the first card is " + number_text(number) + "; a card file begins with card 000");
  index_.cards.push_back({raw.number, raw.offset, {}});
  index_.links.add_card(number, continuation);
  out_.card_opened(open_card(), number);
  s_.open_ = true;
  s_.continuation_ = continuation;
  s_.card_lines_ = 0;
  s_.title_done_ = false;
  s_.page_.restart();
  s_.second_line_is_heading_ = false;
}

void Scanner::card_end(const RawLine& raw) {
  if (raw.text != kCardEndLine) error(raw.number, "text after the card end code");
  if (!s_.open_) {
    error(raw.number, "card end line with no open card");
    if (s_.expect_ != Expect::Nothing) block_broken(raw.number, "a new card");
    return;
  }
  if (s_.expect_ == Expect::EndLine) {
    s_.expect_ = Expect::EmptyLine;
    s_.closed_number_ = index_.number(open_card());
  } else if (s_.expect_ != Expect::Nothing) {
    block_broken(raw.number, "the back link of the continuation card");
  }
  close_card();
}

void Scanner::back_link(const CardLine& line) {
  const RawLine& raw = line.raw;
  ++s_.card_lines_;
  const int number = line.number.number;
  if (s_.expect_ == Expect::BackLink && s_.card_lines_ == 1) {
    if (number != s_.closed_number_)
      error(raw.number, "the back link leads to card " + number_text(number) + ", not to card " +
                            number_text(s_.closed_number_) + " just closed");
  } else {
    error(raw.number, "back link \"<戻る>\" outside a continuation block");
  }
  s_.expect_ = Expect::Nothing;
  check_card_number(line.number, raw.number);
  index_.links.add_link({LinkInfo::Back, number, open_card(), raw.number});
  s_.previous_counted_ = false;
}

void Scanner::forward_link(const CardLine& line) {
  const RawLine& raw = line.raw;
  ++s_.card_lines_;
  if (s_.expect_ == Expect::BackLink)
    block_broken(raw.number, "the back link \" ^LC" + number_text(s_.closed_number_) + "<戻る>^E\"");
  else if (s_.expect_ != Expect::Nothing)
    block_broken(raw.number, "the card end line");
  if (!s_.previous_empty_)
    error(raw.number, "an empty line must come before the link \"<続く>\"");
  else if (s_.previous_counted_)
    s_.page_.take_back_one();  // the block's own empty line
  check_card_number(line.number, raw.number);
  s_.expect_ = Expect::EndLine;
  s_.expected_number_ = line.number.number;
  s_.block_line_ = raw.number;
  index_.links.add_link({LinkInfo::Forward, line.number.number, open_card(), raw.number});
  s_.previous_counted_ = false;
}

void Scanner::text_start(const CardLine& line) {
  ++s_.card_lines_;
  if (s_.expect_ == Expect::BackLink)
    block_broken(line.raw.number, "the back link \" ^LC" + number_text(s_.closed_number_) + "<戻る>^E\"");
  else if (s_.expect_ != Expect::Nothing)
    block_broken(line.raw.number, "the card end line");
  s_.links_here_ = 0;
  s_.building_title_ = !s_.title_done_ && line.kind == LineKind::Text;
  s_.title_.clear();
  s_.title_from_ = 0;
}

void Scanner::code(const CardLine& line, const Code& code, const Label& label) {
  const RawLine& raw = line.raw;
  const uint32_t from = open_card();
  if (s_.building_title_) {
    // A reader sees the text and the labels, never the codes.
    s_.title_.append(raw.text.substr(s_.title_from_, code.at - s_.title_from_));
    if (code.kind == CodeKind::Link) s_.title_.append(label.text);
    s_.title_from_ = code.kind == CodeKind::CardStart ? raw.text.size()
                     : code.kind == CodeKind::Link    ? label.end
                                                      : code.end;
  }
  switch (code.kind) {
    case CodeKind::CardStart:
      error(raw.number, "card start code inside a card's text");
      break;
    case CodeKind::Link: {
      ++s_.links_here_;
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
  if (s_.card_lines_ == 1 && t.empty()) {
    counted = false;
    s_.second_line_is_heading_ = !first_card;
  } else if (s_.card_lines_ == 2 && (s_.second_line_is_heading_ || s_.continuation_)) {
    // A heading is not counted, nor the line that made the page full,
    // which was counted on the page before.
    counted = false;
  }
  s_.previous_counted_ = counted;
  if (counted) s_.page_.add((menu ? t.size() - std::min(t.size(), s_.links_here_ * kLinkCodeBytes) : t.size()) + 1);

  if (!menu && t.size() > kTextLineBytes)
    warning(line.raw.number, "text line of " + std::to_string(t.size()) + " bytes; a line holds at most 79");
  if (s_.building_title_) {
    if (s_.title_from_ < t.size()) s_.title_.append(t.substr(s_.title_from_));
    const size_t first = s_.title_.find_first_not_of(' ');
    if (first != std::string::npos) {
      s_.title_.erase(0, first);
      cut_title(s_.title_);
      index_.cards.back().title = std::move(s_.title_);
      s_.title_done_ = true;
    }
    s_.title_.clear();
    s_.building_title_ = false;
  }
}

bool Scanner::plain_lines(const PlainLines& lines) {
  size_t i = 0;
  // Past its first two lines and its title, with no block under way, a
  // plain line of a card only adds its bytes to the page; and once that
  // holds, it holds for the rest of the run.
  for (; i < lines.size() && (s_.expect_ != Expect::Nothing || !s_.title_done_ || s_.card_lines_ < 2); ++i) {
    const RawLine raw = lines.raw(i);
    const CardLine line{raw, lines.facts(i), LineKind::Text, {}};
    this->line(line);
    line_done(line);
  }
  if (i < lines.size()) {
    s_.card_lines_ += lines.size() - i;
    s_.page_.add(lines.bytes_from(i));
    s_.previous_counted_ = true;
    s_.previous_empty_ = lines.length(lines.size() - 1) == 0;
  }
  s_.last_line_ = lines.first_number() + lines.size() - 1;
  return true;
}

void Scanner::outside(const RawLine& raw) {
  const std::string_view t = raw.text;
  if (t.empty()) {
    if (s_.expect_ == Expect::EmptyLine) s_.expect_ = Expect::StartLine;
    return;
  }
  if (s_.merged_ && t.starts_with(kHeaderPrefix)) return;
  if (s_.expect_ != Expect::Nothing) block_broken(raw.number, "a new card");
  if (s_.outside_first_ == 0) s_.outside_first_ = raw.number;
  s_.outside_last_ = raw.number;
}

void Scanner::finish() {
  if (s_.open_) {
    error(index_.cards.back().line, "card " + number_text(index_.number(open_card())) + " has no end line");
    close_card();
  }
  if (s_.expect_ != Expect::Nothing) block_broken(s_.last_line_, "the rest of the block before the end of the file");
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

CardIndex scan_card_file(LineReader& reader, Reporter& reporter, Stretches stretches) {
  CardIndex index;
  index.kind = sniff(reader);
  if (index.kind == FileKind::NotCards) {
    reporter.report(0, Severity::Error, "not a card file: it begins with no header line \"#Filename:\" and no card");
    return index;
  }
  Scanner scanner(reporter, index);
  index.lines = walk_card_file(reader, scanner, stretches);
  if (reader.failed()) return index;
  scanner.finish();
  index.links.index_numbers();
  return index;
}

}  // namespace rivuvu::card
