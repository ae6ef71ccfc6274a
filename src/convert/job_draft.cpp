#include "convert/job_draft.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

#include "base/fatal.h"
#include "base/text.h"
#include "card/grammar.h"
#include "config/params.h"
#include "convert/document_reads.h"
#include "convert/heading_scan.h"
#include "convert/heading_styles.h"
#include "convert/line_match.h"
#include "platform/console.h"
#include "platform/encoding.h"

namespace rivuvu {
namespace {

// The first lines with text that may become the @TOP pattern.
constexpr size_t kTopCandidates = 5;
// A style that opens fewer headings than this is no level: one line of it
// is more likely text.
constexpr size_t kFewestHeadings = 2;
// The heading levels below @TOP.
constexpr size_t kLevels = 4;
// Bytes of a title that name it when a table of contents is matched with
// the headings (a wrapped entry is cut shorter than its heading).
constexpr size_t kTitleKeyBytes = 24;
// Lines of a table of contents stand at most this far apart; a line that
// merely repeats a heading's title elsewhere stands alone.
constexpr uint64_t kContentsGap = 5;
// A @PASSLINE string need not be longer than this to tell its line.
constexpr size_t kLongestPassString = 80;
// The @TOP pattern need not be longer than this to tell its line.
constexpr size_t kLongestTop = 200;
// How often the draft is checked with the heading scan and mended.
constexpr int kChecks = 6;
// Characters tried, in order, for DIGIT=.
constexpr std::string_view kWildcardChoices = "#*?+=%&$!";
// The heading scan's mark, which nobody sees here.
constexpr std::string_view kQuietMark = ".";

constexpr int32_t kEmptyLine = -1;
constexpr int32_t kTextLine = -2;

struct StyleLine {
  uint64_t line = 0;
  LineStyle style;
  std::string text;  // the line as trim_line gives it
  bool listed = false;    // next to a line of the same style: an item of a list
  bool contents = false;  // names a heading that follows: a table of contents
};

struct TopCandidate {
  uint64_t line = 0;
  std::string text;
  size_t taken = 0;  // other lines that begin with the text
};

// What one reading of the document gives.
struct Reading {
  std::vector<int32_t> kinds;  // per line from 1: kEmptyLine, kTextLine or a style line's index
  std::vector<StyleLine> styled;
  std::vector<TopCandidate> tops;
  bool any_text = false;
};

const std::string& full_width_blank() {
  static const std::string blank = platform::sjis("　");
  return blank;
}

// The bytes of the character at `at`: two for a lead byte with a byte after
// it, else one.
size_t character_bytes(std::string_view text, size_t at) {
  return platform::is_lead_byte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

// The text without the blanks (ASCII or full-width) at its end.
std::string without_trailing_blanks(std::string text) {
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = character_bytes(text, i);
    const bool blank = text[i] == ' ' || std::string_view(text).substr(i, n) == full_width_blank();
    i += n;
    if (!blank) end = i;
  }
  text.resize(end);
  return text;
}

// True when a text begins with a blank, ASCII or full-width: it is indented.
bool indented(std::string_view text) {
  return (!text.empty() && text[0] == ' ') || text.substr(0, full_width_blank().size()) == full_width_blank();
}

bool holds_text(std::string_view line) { return !without_trailing_blanks(std::string(line)).empty(); }

// At most `limit` bytes of a text, never half a character.
std::string cut_to(std::string_view text, size_t limit) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t n = character_bytes(text, end);
    if (end + n > limit) break;
    end += n;
  }
  return std::string(text.substr(0, end));
}

// True when a line can stand in a heading section or @PASSLINE as it is:
// the job reader takes a line that begins with ':' for a comment and one
// whose first other byte than blanks is '@' for a header.
bool fits_job_line(std::string_view text) {
  if (text.empty() || text[0] == ':') return false;
  const size_t first = text.find_first_not_of(' ');
  return first != std::string_view::npos && text[first] != '@';
}

Reading read_document(const Run& run, platform::TextCode code) {
  Reading r;
  DocumentReads reads(run, code, kQuietMark);
  std::string_view read;
  while (reads.next(read)) {
    std::string text(line_text(read));
    trim_line(text);
    for (TopCandidate& top : r.tops)
      if (begins_with_trimmed(text, top.text)) ++top.taken;
    if (!holds_text(text)) {
      r.kinds.push_back(kEmptyLine);
      continue;
    }
    r.any_text = true;
    const uint64_t line = r.kinds.size() + 1;
    if (r.tops.size() < kTopCandidates) r.tops.push_back({line, cut_to(without_trailing_blanks(text), kLongestTop), 0});
    if (std::optional<LineStyle> style = line_style(text)) {
      r.kinds.push_back(static_cast<int32_t>(r.styled.size()));
      r.styled.push_back({line, std::move(*style), std::move(text)});
    } else {
      r.kinds.push_back(kTextLine);
    }
  }
  // A candidate's text may also begin an earlier candidate's line.
  for (size_t j = 0; j < r.tops.size(); ++j)
    for (size_t i = 0; i < j; ++i)
      if (begins_with_trimmed(r.tops[i].text, r.tops[j].text)) ++r.tops[j].taken;
  return r;
}

const StyleLine* styled_at(const Reading& r, uint64_t line) {
  if (line == 0 || line > r.kinds.size()) return nullptr;
  const int32_t kind = r.kinds[line - 1];
  return kind >= 0 ? &r.styled[static_cast<size_t>(kind)] : nullptr;
}

// Lines next to a line of their own style are items of a list (or of a
// table of contents), not headings.
void mark_lists(Reading& r) {
  for (StyleLine& s : r.styled) {
    const StyleLine* before = styled_at(r, s.line - 1);
    const StyleLine* after = styled_at(r, s.line + 1);
    s.listed = (before && before->style.form == s.style.form) || (after && after->style.form == s.style.form);
  }
}

// What names a heading when the contents are matched with the headings:
// its numbers and the first bytes of its title without blanks.
std::string title_key(const LineStyle& style) {
  std::string key;
  for (unsigned n : style.numbers) key += std::to_string(n) + ".";
  key += '|';
  std::string_view title = style.title;
  for (size_t i = 0; i < title.size() && key.size() < kTitleKeyBytes;) {
    if (title[i] == ' ') {
      ++i;
    } else if (title.substr(i, full_width_blank().size()) == full_width_blank()) {
      i += full_width_blank().size();
    } else {
      const size_t n = character_bytes(title, i);
      key += title.substr(i, n);
      i += n;
    }
  }
  return key;
}

// Lines that name a heading standing alone further on, near other such
// lines, are a table of contents.
void mark_contents(Reading& r) {
  std::unordered_map<std::string, uint64_t> last_heading_line;
  for (const StyleLine& s : r.styled)
    if (!s.listed && !s.style.title.empty()) last_heading_line[title_key(s.style)] = s.line;
  std::vector<size_t> named;
  for (size_t i = 0; i < r.styled.size(); ++i) {
    const StyleLine& s = r.styled[i];
    if (s.style.title.empty()) continue;
    const auto found = last_heading_line.find(title_key(s.style));
    if (found != last_heading_line.end() && found->second > s.line) named.push_back(i);
  }
  for (size_t k = 0; k < named.size(); ++k) {
    const uint64_t line = r.styled[named[k]].line;
    const bool near_before = k > 0 && line - r.styled[named[k - 1]].line <= kContentsGap;
    const bool near_after = k + 1 < named.size() && r.styled[named[k + 1]].line - line <= kContentsGap;
    if (near_before || near_after) r.styled[named[k]].contents = true;
  }
}

// A style that is a level: its lines that are headings.
struct StyleGroup {
  std::string form;
  std::vector<size_t> lines;  // indexes of Reading::styled
};

struct Expected {
  std::string title;
  int level;
};

class Drafter {
 public:
  Drafter(Run& run, platform::TextCode code, Reading reading) : run_(run), code_(code), r_(std::move(reading)) {}

  JobDraft draft();

 private:
  std::vector<size_t> heading_lines() const;
  void choose_top(std::vector<size_t>& headings);
  void choose_levels(const std::vector<size_t>& headings);
  void choose_wildcard();
  void build_patterns();
  void keep_contents_out();
  // True when the pass-list string keeps the line from being a heading.
  bool refuses(const std::string& pass, const std::string& line) const;
  // True when `text` can go to @PASSLINE: it keeps no heading from being
  // one, and a line's text (not a pattern) holds no wildcard.
  bool safe_pass_string(const std::string& text, bool is_pattern = false) const;
  // Checks the draft with the heading scan; false when it was changed and
  // must be checked again.
  bool check_with_scan();
  void drop_deepest_level(const std::string& why);
  void count_unreached(const CardTable& cards);
  std::vector<Expected> expected() const;
  void set_job() const;

  Run& run_;
  const platform::TextCode code_;
  Reading r_;
  JobDraft d_;
  std::vector<StyleGroup> groups_;  // the levels, in order
  std::vector<std::string> too_deep_;  // the forms of styles past the last level
  std::vector<std::string> heading_texts_;
};

std::vector<size_t> Drafter::heading_lines() const {
  std::vector<size_t> headings;
  for (size_t i = 0; i < r_.styled.size(); ++i)
    if (!r_.styled[i].listed && !r_.styled[i].contents) headings.push_back(i);
  return headings;
}

void Drafter::choose_top(std::vector<size_t>& headings) {
  for (const TopCandidate& top : r_.tops) {
    if (top.taken > 0 || !fits_job_line(top.text)) continue;
    // No heading may come before the top card's line.
    if (!headings.empty() && r_.styled[headings.front()].line < top.line) break;
    d_.top = top.text;
    d_.top_line = top.line;
    std::erase_if(headings, [&](size_t i) { return r_.styled[i].line == top.line; });
    return;
  }
  d_.notes.push_back(platform::sjis("文書の始まりに, ほかの行がそれで始まらない行がないので, @TOP はありません."));
}

void Drafter::choose_levels(const std::vector<size_t>& headings) {
  std::map<std::string, size_t> group_of;
  std::vector<StyleGroup> groups;
  for (size_t i : headings) {
    const std::string& form = r_.styled[i].style.form;
    auto [it, added] = group_of.emplace(form, groups.size());
    if (added) groups.push_back({form, {}});
    groups[it->second].lines.push_back(i);
  }
  size_t single = 0;
  for (StyleGroup& g : groups) {
    if (g.lines.size() < kFewestHeadings) {
      ++single;
      continue;
    }
    if (groups_.size() == kLevels) {
      too_deep_.push_back(g.form);
      d_.notes.push_back(platform::sjis("@4 より深い見出しの型 \"") + r_.styled[g.lines.front()].style.opening +
                         platform::sjis("\" (") + std::to_string(g.lines.size()) +
                         platform::sjis(" 個) は見出しにしませんでした."));
      continue;
    }
    groups_.push_back(std::move(g));
  }
  if (single > 0)
    d_.notes.push_back(platform::sjis("一度しか出ない見出しの型 ") + std::to_string(single) +
                       platform::sjis(" つは見出しにしませんでした."));
}

// The wildcard is a character that no line of the job holds as it stands:
// the top line, and the lines of a table of contents that may go to
// @PASSLINE.
void Drafter::choose_wildcard() {
  if (groups_.empty()) return;
  const auto held = [&](char c) {
    if (d_.top && d_.top->find(c) != std::string::npos) return true;
    for (const StyleLine& s : r_.styled)
      if (s.contents && s.text.find(c) != std::string::npos) return true;
    return false;
  };
  for (char c : kWildcardChoices)
    if (!held(c)) {
      d_.wildcard = c;
      return;
    }
}

void Drafter::build_patterns() {
  d_.levels.clear();
  heading_texts_.clear();
  if (d_.top) heading_texts_.push_back(*d_.top);
  for (const StyleGroup& g : groups_) {
    DraftLevel level;
    if (std::optional<std::string> pattern = style_pattern(g.form, d_.wildcard)) {
      level.patterns.push_back(std::move(*pattern));
    } else {
      // Numbers in kanji: a pattern for each number.
      for (size_t i : g.lines) {
        const std::string& opening = r_.styled[i].style.opening;
        if (std::find(level.patterns.begin(), level.patterns.end(), opening) == level.patterns.end())
          level.patterns.push_back(opening);
      }
    }
    level.headings = g.lines.size();
    level.first_line = r_.styled[g.lines.front()].line;
    level.first_heading = r_.styled[g.lines.front()].text;
    for (size_t i : g.lines) heading_texts_.push_back(r_.styled[i].text);
    d_.levels.push_back(std::move(level));
  }
}

bool Drafter::refuses(const std::string& pass, const std::string& line) const {
  return d_.wildcard ? NumberedPatterns::match_length(pass, line, d_.wildcard).has_value()
                     : begins_with_trimmed(line, pass);
}

bool Drafter::safe_pass_string(const std::string& text, bool is_pattern) const {
  if (!fits_job_line(text) || d_.pass_list.size() + 1 >= kPassListSlots) return false;
  // A line's own text holding the wildcard would stand for digits.
  if (!is_pattern && d_.wildcard && text.find(d_.wildcard) != std::string::npos) return false;
  for (const std::string& heading : heading_texts_)
    if (refuses(text, heading)) return false;
  return true;
}

// The table of contents is kept from becoming headings: by the text of each
// of its lines that begins at the margin, or, where a line's text cannot
// tell it from a heading, by its lines' range.
void Drafter::keep_contents_out() {
  std::vector<const StyleLine*> contents;
  for (const StyleLine& s : r_.styled)
    if (s.contents) contents.push_back(&s);
  if (contents.empty()) return;
  d_.contents_first = contents.front()->line;
  d_.contents_last = contents.back()->line;
  std::vector<std::string> passed;
  bool by_text = true;
  for (const StyleLine* s : contents) {
    // A pattern begins with a blank only when its headings do; a stray line
    // that one takes is passed over after the scan.
    if (indented(s->text)) continue;
    std::string text = cut_to(without_trailing_blanks(s->text), kLongestPassString);
    if (std::find(passed.begin(), passed.end(), text) != passed.end()) continue;
    if (!safe_pass_string(text) || passed.size() + 1 >= kPassListSlots) {
      by_text = false;
      break;
    }
    passed.push_back(std::move(text));
  }
  if (by_text) {
    d_.contents_kept = passed.size();
    d_.pass_list.insert(d_.pass_list.end(), passed.begin(), passed.end());
    return;
  }
  d_.pass_ranges.push_back({static_cast<uint32_t>(d_.contents_first), static_cast<uint32_t>(d_.contents_last + 1)});
  d_.contents_kept = d_.contents_last - d_.contents_first + 1;
}

std::vector<Expected> Drafter::expected() const {
  std::vector<Expected> e;
  std::vector<std::pair<uint64_t, Expected>> by_line;
  if (d_.top) by_line.push_back({d_.top_line, {*d_.top, 0}});
  for (size_t level = 0; level < groups_.size(); ++level)
    for (size_t i : groups_[level].lines)
      by_line.push_back({r_.styled[i].line, {r_.styled[i].text, static_cast<int>(level + 1)}});
  std::sort(by_line.begin(), by_line.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [line, entry] : by_line) e.push_back(std::move(entry));
  return e;
}

void Drafter::set_job() const {
  JobState& job = run_.job;
  job.patterns.clear();
  if (d_.top) job.patterns.push_back({*d_.top, 0});
  for (size_t level = 0; level < d_.levels.size(); ++level)
    for (const std::string& p : d_.levels[level].patterns)
      job.patterns.push_back({p, static_cast<uint8_t>(level + 1)});
  job.pass_list = d_.pass_list;
  job.range_count = 0;
  for (const LineRange& range : d_.pass_ranges) job.ranges[static_cast<size_t>(job.range_count++)] = range;
  job.digit_wildcard = d_.wildcard;
}

// The deepest level is left out; its patterns go to @PASSLINE, so that its
// lines do not become headings of a shorter pattern.
void Drafter::drop_deepest_level(const std::string& why) {
  const StyleGroup& g = groups_.back();
  d_.notes.push_back(why + platform::sjis(" @") + std::to_string(groups_.size()) + " \"" +
                     r_.styled[g.lines.front()].style.opening + platform::sjis("\" (") +
                     std::to_string(g.lines.size()) + platform::sjis(" 個) は見出しにしませんでした."));
  const std::vector<std::string> patterns = d_.levels.back().patterns;
  groups_.pop_back();
  build_patterns();
  for (const std::string& p : patterns)
    if (safe_pass_string(p, true) && std::find(d_.pass_list.begin(), d_.pass_list.end(), p) == d_.pass_list.end())
      d_.pass_list.push_back(p);
}

bool Drafter::check_with_scan() {
  size_t patterns = d_.top ? 1 : 0;
  for (const DraftLevel& level : d_.levels) patterns += level.patterns.size();
  if (patterns >= kHeadingPatternSlots && !groups_.empty()) {
    drop_deepest_level(platform::sjis("見出しの文字列が 99 を越えるので"));
    return false;
  }
  set_job();
  ScannedDocument scan;
  try {
    scan = scan_headings(run_, code_);
  } catch (const FatalError& error) {
    if (error.kind() != ErrorKind::Else || groups_.empty()) throw;
    drop_deepest_level(platform::sjis("カードが 1000 枚を越えるので"));
    return false;
  }
  const CardTable& cards = scan.cards;
  const int32_t highest = last_card_number(cards);
  if (highest > card::kLastCardNumber && !groups_.empty()) {
    drop_deepest_level(platform::sjis("カード番号が 999 を越えるので"));
    return false;
  }
  // Lines that a pattern takes but that are no headings are passed over by
  // their text where it tells them from every heading.
  const std::vector<Expected> want = expected();
  size_t w = 0;
  bool changed = false;
  std::vector<std::string> strays;
  for (const CardEntry& card : cards) {
    if (w < want.size() && card.title == want[w].title) {
      ++w;
      continue;
    }
    std::string text = cut_to(without_trailing_blanks(card.title), kLongestPassString);
    if (safe_pass_string(text) && std::find(d_.pass_list.begin(), d_.pass_list.end(), text) == d_.pass_list.end()) {
      d_.pass_list.push_back(std::move(text));
      changed = true;
    } else {
      strays.push_back(card.title);
    }
  }
  d_.cards = cards.size();
  d_.highest_number = highest;
  count_unreached(cards);
  if (changed) return false;
  if (!strays.empty())
    d_.notes.push_back(platform::sjis("見出しの型に合う見出しでない行が ") + std::to_string(strays.size()) +
                       platform::sjis(" 行あり, カードになります (最初は \"") + strays.front() + "\").");
  return true;
}

// Cards that no menu leads to: the card writer lists in a card's menu the
// cards one level deeper up to the next card of its level or above, so a
// card whose nearest card above it is more than one level higher is listed
// nowhere, and nor are the cards below it.
void Drafter::count_unreached(const CardTable& cards) {
  std::vector<bool> reached(cards.size(), false);
  if (!cards.empty()) reached[0] = true;
  for (size_t j = 1; j < cards.size(); ++j) {
    size_t p = j;
    while (p-- > 0)
      if (cards[p].level < cards[j].level) break;
    const bool has_parent = p < j && cards[p].level < cards[j].level;
    reached[j] = has_parent && cards[p].level == cards[j].level - 1 && reached[p];
  }
  d_.unreached = static_cast<size_t>(std::count(reached.begin(), reached.end(), false));
  const auto first = std::find(reached.begin(), reached.end(), false);
  if (first != reached.end()) d_.first_unreached = cards[static_cast<size_t>(first - reached.begin())].title;
}

JobDraft Drafter::draft() {
  d_.any_text = r_.any_text;
  if (!r_.any_text) return d_;
  mark_lists(r_);
  mark_contents(r_);
  std::vector<size_t> headings = heading_lines();
  choose_top(headings);
  choose_levels(headings);
  choose_wildcard();
  build_patterns();
  // Lines of a style past the last level are text, not headings of a
  // shorter pattern.
  for (const std::string& form : too_deep_)
    if (const std::optional<std::string> p = style_pattern(form, d_.wildcard); p && safe_pass_string(*p, true))
      d_.pass_list.push_back(*p);
  keep_contents_out();
  for (int i = 0; i < kChecks; ++i)
    if (check_with_scan()) return d_;
  return d_;
}

// Pads a text to a width of columns (a Shift-JIS byte is one column).
std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// How a level's patterns are shown: the pattern, or the first two of many.
std::string shown_patterns(const DraftLevel& level) {
  if (level.patterns.size() == 1) return "\"" + level.patterns.front() + "\"";
  std::string shown = "\"" + level.patterns[0] + "\", \"" + level.patterns[1] + "\"";
  if (level.patterns.size() > 2) shown += platform::sjis(", …");
  return shown;
}

// A card number as the card file writes it.
std::string three_digits(int32_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < card::kCardDigits) digits.insert(0, card::kCardDigits - digits.size(), '0');
  return digits;
}

// The column the counts stand in.
constexpr size_t kPatternColumn = 14;

}  // namespace

std::vector<std::string> draft_summary(const JobDraft& d, const std::string& document) {
  std::vector<std::string> lines;
  if (d.levels.empty()) {
    lines.push_back(document + platform::sjis(": 見出しは見つかりませんでした. 文書は一枚のカード (と続きのページ) になります."));
  } else {
    lines.push_back(document + platform::sjis(": 見出しの段を ") + std::to_string(d.levels.size()) +
                    platform::sjis(" つ見つけました."));
  }
  if (d.top) lines.push_back("  @TOP  " + padded("\"" + *d.top + "\"", kPatternColumn) + platform::sjis(" 行 ") +
                             std::to_string(d.top_line));
  for (size_t i = 0; i < d.levels.size(); ++i) {
    const DraftLevel& level = d.levels[i];
    lines.push_back("  @" + std::to_string(i + 1) + "    " + padded(shown_patterns(level), kPatternColumn) + " " +
                    std::to_string(level.headings) + platform::sjis(" 個, 最初は行 ") +
                    std::to_string(level.first_line) + ": " + level.first_heading);
  }
  if (d.contents_kept > 0) {
    const std::string range = std::to_string(d.contents_first) + "-" + std::to_string(d.contents_last);
    lines.push_back(d.pass_ranges.empty()
                        ? platform::sjis("目次 (行 ") + range + platform::sjis(") の ") + std::to_string(d.contents_kept) +
                              platform::sjis(" 行は @PASSLINE で見出しにしません.")
                        : platform::sjis("目次 (行 ") + range +
                              platform::sjis(") は見出しと同じ行なので PASS= で読み飛ばします (カードには書かれません)."));
  }
  lines.push_back(platform::sjis("カード: 見出しのカード ") + std::to_string(d.cards) +
                  platform::sjis(" 枚, 番号は 000 から ") + three_digits(d.highest_number) +
                  platform::sjis(" まで (続きのページを含む)."));
  if (d.unreached > 0)
    lines.push_back(platform::sjis("どのメニューにも出ないカードが ") + std::to_string(d.unreached) +
                    platform::sjis(" 枚あります (最初は \"") + d.first_unreached + "\").");
  lines.insert(lines.end(), d.notes.begin(), d.notes.end());
  return lines;
}

std::string draft_job_text(const JobDraft& d, const DraftNames& names, const std::vector<std::string>& summary) {
  std::string text;
  const auto line = [&text](std::string_view l) {
    text += l;
    text += '\n';
  };
  line(platform::sjis(": rivuvu --init が ") + names.document + platform::sjis(" から作ったジョブファイルです."));
  for (const std::string& s : summary) line(": " + s);
  line(":");
  line(platform::sjis(": 変え方:"));
  if (d.wildcard) {
    const std::string w(1, d.wildcard);
    line(platform::sjis(":   ") + w + platform::sjis(" は数字の並び (1, 12, １２) を表します (DIGIT=") + w +
         platform::sjis("). 一つの行は,"));
    line(platform::sjis(":   一番長く合う見出しの文字列の段になります (節の順には関係ありません)."));
  }
  line(platform::sjis(":   段を変えるには, 見出しの文字列を @1 から @4 の別の節へ移します."));
  line(platform::sjis(":   見出しにしない行は, その行の始まりを @PASSLINE に書きます."));
  line(platform::sjis(":   カードに書かない行は, その行の始まりを @CUTLINE に書きます."));
  line("@COMMENT");
  line(platform::sjis("このジョブは ") + names.document + platform::sjis(" をカードファイル ") + names.card_file +
       platform::sjis(" にします."));
  line("@CONFIG");
  line("DOC=" + names.document);
  line("KMX=" + names.card_file);
  line("SRC=" + names.source_file);
  if (names.utf8) line("CODE=UTF8");
  if (d.wildcard) line("DIGIT=" + std::string(1, d.wildcard));
  if (!d.pass_ranges.empty()) {
    std::string ranges = "PASS=";
    for (size_t i = 0; i < d.pass_ranges.size(); ++i) {
      if (i > 0) ranges += ',';
      ranges += std::to_string(d.pass_ranges[i].first) + "-" + std::to_string(d.pass_ranges[i].end);
    }
    line(ranges);
  }
  if (d.top) {
    line("@TOP");
    line(*d.top);
  }
  for (size_t i = 0; i < d.levels.size(); ++i) {
    line(std::string("@").append(std::to_string(i + 1)));
    for (const std::string& p : d.levels[i].patterns) line(p);
  }
  if (!d.pass_list.empty()) {
    line("@PASSLINE");
    for (const std::string& p : d.pass_list) line(p);
  }
  return text;
}

JobDraft draft_job(Run& run, platform::TextCode code) {
  // The scan's progress marks would only puzzle: the draft reads quietly.
  platform::Console* shown = run.console;
  platform::MemoryConsole quiet;
  run.console = &quiet;
  struct Restore {
    Run& run;
    platform::Console* console;
    ~Restore() { run.console = console; }
  } restore{run, shown};
  Drafter drafter(run, code, read_document(run, code));
  return drafter.draft();
}

}  // namespace rivuvu
