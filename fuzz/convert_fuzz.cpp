// A document through the heading scan and the card writer, with the job
// state taken from a job file at the front of the input: the bytes up to the
// first Ctrl-Z are the job file (heading patterns, cut list, pass list,
// PASS=, TAB=, EMPLINE=, SRC=, DIGIT=), the bytes after it the document. An input
// without a Ctrl-Z is all document, with a few default patterns.
//
// The card file is then parsed back: header, card 000, card changes with
// their menus, continuation blocks and the closing card end line, with every
// number checked; its text lines must be exactly the pieces that the rules
// make of the document (tabs expanded, lines cut at 79 bytes without
// splitting a double-byte character, cut-list pieces and surplus empty lines
// left out). The source card file must be the card file with its numbers in
// brackets.
//
// Whenever the document is whole Shift-JIS, so is every line of the card
// file. The card table is the one that a model of the heading rules gives.
//
// Every '^' of the document is replaced first, so that each line of the card
// file that holds a '^' is one the writer made itself.
//
// The card file is read back once more as every reader of card files reads
// it, through the one card walk: it has no error but four-digit numbers
// (and bytes the document brought that are not Shift-JIS), and the
// conversion's warnings of shared numbers, numbers past 999 and cards that
// no link reaches stand exactly where the reader finds them.
//
// The job runs on the memory host: its files exist in this process alone.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/state.h"
#include "card/card_format.h"
#include "card/card_scan.h"
#include "config/job_reader.h"
#include "convert/card_writer.h"
#include "convert/heading_scan.h"
#include "convert/line_shaping.h"
#include "driver/directories.h"
#include "driver/error_report.h"
#include "fuzz_support.h"
#include "models/heading_model.h"
#include "platform/console.h"
#include "platform/encoding.h"

using namespace rivuvu;
using rivuvu::fuzz::check;
namespace memory = rivuvu::platform::memory_host;

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::string_view kDefaultJob = "@TOP\n#\n@1\n*\n@2\n-\n@3\n+\n@4\n=\n";

// What the document gives by the rules, compared as it is made with the
// text lines of the card file.
struct Expected {
  size_t pieces = 0;                        // the text lines the card file must hold
  std::optional<size_t> first_difference;  // the first text line that is not its piece
  std::vector<size_t> card_changes;        // per heading after the first: text lines before it
  bool wrapped = false;
};

// True when a read is the title as the card table holds it: no line feed,
// every tab one blank.
bool read_is_title(std::string_view read, std::string_view title) {
  if (!read.empty() && read.back() == '\n') read.remove_suffix(1);
  if (read.size() != title.size()) return false;
  for (size_t i = 0; i < read.size(); ++i)
    if ((read[i] == '\t' ? ' ' : read[i]) != title[i]) return false;
  return true;
}

// True when `text` begins with `prefix`; byte by byte, as this runs for
// every piece and every cut-list string.
bool begins_with(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (text[i] != prefix[i]) return false;
  return true;
}

// The cut list by the first byte of its strings, so that a piece is compared
// only with the strings it may begin with; an empty string cuts every piece.
class CutList {
 public:
  explicit CutList(const std::vector<std::string>& strings) {
    for (const std::string& c : strings) {
      if (c.empty())
        cuts_all_ = true;
      else
        by_first_byte_[static_cast<unsigned char>(c[0])].push_back(c);
    }
  }
  bool cuts(std::string_view piece) const {
    if (cuts_all_) return true;
    if (piece.empty()) return false;
    for (std::string_view c : by_first_byte_[static_cast<unsigned char>(piece[0])])
      if (begins_with(piece, c)) return true;
    return false;
  }

 private:
  std::array<std::vector<std::string_view>, 256> by_first_byte_;
  bool cuts_all_ = false;
};

bool in_range(const JobState& job, uint64_t n) {
  if (n > UINT32_MAX) return false;
  for (int16_t i = 0; i < job.range_count; ++i)
    if (job.ranges[i].first <= n && n < job.ranges[i].end) return true;
  return false;
}

Expected expected_text(const JobState& job, const CardTable& cards, std::string_view doc,
                       const std::vector<std::string_view>& text) {
  Expected e;
  const int width = job.tab_width == kNarrowTabWidth ? kNarrowTabWidth : kWideTabWidth;
  int64_t empty_run = 0;
  uint64_t n = 0;
  size_t next_entry = 1;
  const CutList cut_list(job.cut_list);
  fuzz::ModelReads reads(doc, platform::kLineBuffer, true, true);
  std::string_view read;
  std::string expanded;
  while (reads.next(read)) {
    if (in_range(job, ++n)) continue;
    // The writer finds the headings again by comparing each read with the
    // next title of the table.
    if (next_entry < cards.size() && read_is_title(read, cards[next_entry].title)) {
      e.card_changes.push_back(e.pieces);
      ++next_entry;
    }
    fuzz::model_expand(read, width, expanded);
    std::string_view rest = expanded;
    fuzz::ModelPieceView p;
    do {
      p = fuzz::cut_model_piece(rest);
      e.wrapped = e.wrapped || p.wrapped;
      check(p.last || !fuzz::ends_inside_double_byte(p.bytes), "a piece splits a double-byte character");
      if (!p.bytes.empty() && p.bytes.back() == '\n') p.bytes.remove_suffix(1);
      bool written = !cut_list.cuts(p.bytes);
      if (p.bytes.empty()) {
        if (empty_run >= job.empty_line_limit) written = false;
        ++empty_run;
      } else {
        empty_run = 0;
      }
      if (!written) continue;
      if (!e.first_difference && (e.pieces >= text.size() || text[e.pieces] != p.bytes))
        e.first_difference = e.pieces;
      ++e.pieces;
    } while (!p.last);
  }
  return e;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a run of digits; a value beyond int64_t is a finding.
int64_t number_of(std::string_view digits) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  check(error == std::errc() && end == digits.data() + digits.size(), "number out of range: ", digits);
  return value;
}

// A card start line: "^CS" and a number of at least kCardDigits digits.
std::optional<int64_t> card_start_number(std::string_view line) {
  if (!line.starts_with(kCardStartMarker)) return std::nullopt;
  const std::string_view number = line.substr(kCardStartMarker.size());
  if (number.size() < kCardDigits || !all_digits(number)) return std::nullopt;
  return number_of(number);
}

struct Link {
  size_t indent;
  int64_t number;
  std::string_view label;
  bool operator==(const Link&) const = default;
};

// Blanks, "^LC", a number of `digits` digits, the label, "^E". A label may
// begin with a digit, so the caller says how many digits the number has.
std::optional<Link> link_of(std::string_view line, size_t digits) {
  size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  std::string_view rest = line.substr(indent);
  if (!rest.starts_with(kLinkMarker) || !rest.ends_with(kLinkEndMarker)) return std::nullopt;
  rest.remove_prefix(kLinkMarker.size());
  rest.remove_suffix(kLinkEndMarker.size());
  if (rest.size() < digits || !all_digits(rest.substr(0, digits))) return std::nullopt;
  return Link{indent, number_of(rest.substr(0, digits)), rest.substr(digits)};
}

size_t digits_of(int64_t number) { return std::max(kCardDigits, std::to_string(number).size()); }

// The links to the children of a card into `links`.
void children_of(const CardTable& cards, size_t entry, std::vector<Link>& links) {
  links.clear();
  const int level = cards[entry].level;
  for (size_t i = entry + 1; i < cards.size() && cards[i].level > level; ++i) {
    const CardEntry& c = cards[i];
    if (c.level != level + 1) continue;
    size_t indent = 0;
    while (indent < c.title.size() && c.title[indent] == ' ') ++indent;
    links.push_back({indent, c.number, std::string_view(c.title).substr(indent)});
  }
}

struct Parsed {
  std::vector<std::string_view> text;
  std::vector<size_t> card_changes;  // text lines before each card change
  bool pages_split = false;
};

// Walks the card file as the writer's grammar has it; every number checked.
Parsed parse_card_file(const std::vector<std::string_view>& lines, const CardTable& cards) {
  const std::string_view more = continued_label();
  const std::string_view back = back_label();
  check(lines.size() >= 5, "card file of fewer than five lines");
  check(lines[0] == "#Filename:DOC.TXT", "header line wrong: ", lines[0]);
  check(lines[1].empty() && lines[2] == "^CS000" && lines[3].empty(), "card 000 does not open the file");
  check(lines.back() == "^CE", "the card file does not end with a card end line");

  Parsed parsed;
  parsed.text.reserve(lines.size());
  int64_t open = 0, page = 1;
  size_t next_entry = 1;
  std::vector<Link> menu;
  size_t starts = 1, ends = 0;
  size_t i = 4;
  // The links the menu of the card being closed must hold, made once per card.
  std::vector<Link> children;
  size_t children_of_entry = cards.size();
  auto children_of_open_card = [&]() -> const std::vector<Link>& {
    if (children_of_entry != next_entry - 1) {
      children_of(cards, next_entry - 1, children);
      children_of_entry = next_entry - 1;
    }
    return children;
  };
  auto is_block_at = [&](size_t at) {
    if (at + 5 >= lines.size() || !lines[at].empty()) return false;
    auto fwd = link_of(lines[at + 1], digits_of(open + page));
    return fwd && fwd->indent == 1 && fwd->label == more && lines[at + 2] == "^CE" && lines[at + 3].empty();
  };
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    const std::string_view at = " at card file line ";
    const size_t line_number = i + 1;
    if (is_block_at(i)) {
      const int64_t next = open + page;
      auto fwd = link_of(lines[i + 1], digits_of(next));
      check(fwd->number == next, "continuation link to the wrong card", at, line_number);
      check(card_start_number(lines[i + 4]) == next, "continuation card with the wrong number", at, line_number);
      auto bk = link_of(lines[i + 5], digits_of(next - 1));
      check(bk && bk->indent == 1 && bk->label == back && bk->number == next - 1,
            "back link wrong", at, line_number);
      ++page;
      ++starts;
      ++ends;
      parsed.pages_split = true;
      i += 6;
      continue;
    }
    if (line == "^CE") {
      ++ends;
      if (i + 1 == lines.size()) {
        check(menu.empty(), "menu links before the last card end line", at, line_number);
        break;
      }
      check(next_entry < cards.size(), "a card change with no heading left", at, line_number);
      const CardEntry& opened = cards[next_entry];
      check(i + 2 < lines.size() && card_start_number(lines[i + 1]) == opened.number &&
                lines[i + 2].empty(),
            "card change without the start line of card ", opened.number, at, line_number);
      check(menu == children_of_open_card(), "menu differs from the children", at, line_number);
      menu.clear();
      parsed.card_changes.push_back(parsed.text.size());
      open = opened.number;
      page = 1;
      ++next_entry;
      ++starts;
      i += 3;
      continue;
    }
    if (line.find('^') != std::string_view::npos) {
      check(next_entry < cards.size(), "link line with no card change after it", at, line_number);
      // The menu's own links: the children of the card being closed.
      const std::vector<Link>& expected = children_of_open_card();
      check(menu.size() < expected.size(), "more menu links than children", at, line_number);
      auto link = link_of(line, digits_of(expected[menu.size()].number));
      check(link.has_value(), "unexpected marker line", at, line_number, ": ", line);
      menu.push_back(*link);
      ++i;
      continue;
    }
    check(menu.empty(), "a text line among menu links", at, line_number);
    check(line.size() <= kTextLineBytes, "text line of ", line.size(), " bytes", at, line_number);
    parsed.text.push_back(line);
    ++i;
  }
  check(next_entry == std::max<size_t>(1, cards.size()), "headings the card file never opened");
  check(starts == ends, "card start lines without their card end lines");
  return parsed;
}

// True when `source` is the card file line `line` as the source card file
// writes it: the number of a card start line or link line in brackets.
bool is_bracketed_form(std::string_view line, std::string_view source) {
  size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  const std::string_view rest = line.substr(indent);
  if (!rest.starts_with(kCardStartMarker) && !rest.starts_with(kLinkMarker)) return source == line;
  const size_t digits =
      indent + (rest.starts_with(kCardStartMarker) ? kCardStartMarker.size() : kLinkMarker.size());
  // A label may begin with digits, so the number is read from the source
  // line, where the bracket ends it.
  if (source.size() < digits + 2 || source.substr(0, digits) != line.substr(0, digits) || source[digits] != '[')
    return false;
  size_t end = digits + 1;
  while (end < source.size() && source[end] >= '0' && source[end] <= '9') ++end;
  if (end == digits + 1 || end == source.size() || source[end] != ']') return false;
  // The line is the source without the two brackets.
  return line.size() == source.size() - 2 &&
         line.substr(digits, end - digits - 1) == source.substr(digits + 1, end - digits - 1) &&
         line.substr(end - 1) == source.substr(end + 1);
}

// The headings by the model of the rules (the first pattern a line begins
// with, or with DIGIT= the one that matches the most of it; refused by a
// cut-list or pass-list string, the latter with DIGIT='s wildcard), in
// document order, against the card table.
void check_headings_by_the_rules(const JobState& job, std::string_view doc, const CardTable& cards) {
  std::vector<model::ModelPattern> patterns;
  for (const HeadingPattern& p : job.patterns) patterns.push_back({p.text, p.level});
  fuzz::ModelReads reads(doc, platform::kLineBuffer, true, true);
  std::string_view read;
  uint64_t n = 0;
  size_t entry = 0;
  while (reads.next(read)) {
    if (in_range(job, ++n)) continue;
    if (!read.empty() && read.back() == '\n') read.remove_suffix(1);
    const std::optional<int> level = model::model_heading_level(patterns, job.cut_list, job.pass_list, job.digit_wildcard, read);
    if (!level) continue;
    check(entry < cards.size(), "the rules make line ", n, " a heading, the scan does not");
    check(cards[entry].level == *level && read_is_title(read, cards[entry].title), "heading ", entry,
          " differs from the rules at line ", n);
    ++entry;
  }
  check(entry == cards.size(), "the scan found ", cards.size(), " headings, the rules ", entry);
}


bool compiled_run(const Run& run, bool with_source) { return with_source && !run.settings.compiler_command.empty(); }

// The errors a reader may find in a card file that the program wrote.
class ReaderReport : public card::Reporter {
 public:
  void report(uint64_t line, card::Severity severity, const std::string& text) override {
    if (severity != card::Severity::Error) return;
    if (text.find(" digits, not 3") != std::string::npos) {
      wide_numbers = true;
      return;
    }
    if (text.find("is not Shift-JIS") != std::string::npos) {
      not_shift_jis = true;
      return;
    }
    if (text.find("split across two lines") != std::string::npos) {
      if (!split) first_split = fuzz::message("line ", line, ": ", text);
      split = true;
      return;
    }
    if (other.empty()) other = fuzz::message("line ", line, ": ", text);
  }
  bool wide_numbers = false, not_shift_jis = false, split = false;
  std::string other;  // the first other error
  std::string first_split;
};

void check_as_a_reader_reads_it(const std::string& card_file, const std::string& said, bool compiled,
                                const std::string& doc) {
  card::LineReader reader;
  check(reader.open(card_file).empty(), "the card file cannot be read back");
  ReaderReport report;
  const card::CardIndex index = card::scan_card_file(reader, report);
  check(!report.not_shift_jis || card::find_shift_jis_fault(doc).kind != card::ShiftJisFault::None,
        "bytes not Shift-JIS from a Shift-JIS document");
  check(!report.split || !fuzz::whole_shift_jis(doc), "a character split: ", report.first_split);
  bool shared = false, unreached = false, collide = false;
  for (const card::LinkProblem& problem : card::link_problems(index)) {
    shared |= problem.kind == card::LinkProblem::SharedNumber;
    collide |= problem.kind == card::LinkProblem::HeadingsCollide;
    unreached |= problem.kind == card::LinkProblem::Unreached;
    check(problem.kind != card::LinkProblem::NoSuchCard || report.wide_numbers,
          "a link to no card: ", problem.text);
  }
  int highest = 0;
  for (uint32_t c = 0; c < index.cards.size(); ++c) highest = std::max(highest, index.number(c));
  const bool past_999 = highest > card::kLastCardNumber;
  check(report.wide_numbers == past_999, "four-digit numbers and the numbers read disagree");
  static const std::string shared_word = platform::sjis("番号が重なるカード");
  static const std::string past_word = platform::sjis("カード番号が 999 を越えました");
  static const std::string unreached_word = platform::sjis("どのリンクからもたどれない");
  // Numbers past 999 are read by their first three digits, so the links
  // and blocks of such a file say nothing certain.
  if (past_999) {
    check(said.find(past_word) != std::string::npos, "no warning of numbers past 999");
    return;
  }
  // A title that ends in a lead byte with no second byte takes the caret
  // of its link's "^E" as one: what a reader makes of such a document's
  // links is the document's fault.
  if (!fuzz::whole_shift_jis(doc)) return;
  check(report.other.empty(), "the checker finds an error at ", report.other);
  check(!collide, "two heading cards carry one number");
  check(said.find(past_word) == std::string::npos, "a warning of numbers past 999 without them");
  check((said.find(shared_word) != std::string::npos) == (shared && !compiled), "shared-number warning wrong");
  check((said.find(unreached_word) != std::string::npos) == unreached, "unreached-card warning wrong");
}

void check_card_table(const CardTable& cards) {
  check(cards.size() < kCardTableSlots, "card table of 1000 entries");
  for (size_t i = 0; i < cards.size(); ++i) {
    const CardEntry& c = cards[i];
    check(c.level >= 0 && c.level <= 4, "card level outside 0 to 4");
    check(c.title.find('\t') == std::string::npos && c.title.find('\n') == std::string::npos,
          "title not trimmed");
    if (i > 0) check(c.number > cards[i - 1].number, "card numbers do not grow");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t stop = bytes.find(kCtrlZ);
  const std::string_view job_text = stop == std::string_view::npos ? kDefaultJob : bytes.substr(0, stop);
  std::string doc(stop == std::string_view::npos ? bytes : bytes.substr(stop + 1));
  // Merges and deletions belong to another target.
  const std::string keys = fuzz::loose_key_text(job_text);
  if (keys.find("CAT=") != std::string::npos || keys.find("DEL=") != std::string::npos) return 0;
  std::replace(doc.begin(), doc.end(), '^', '~');

  const std::string dir = "/convert";
  const fuzz::FreshMemoryHost host;
  memory::put_file(dir + "/JOB.TXT", job_text);
  memory::put_file(dir + "/DOC.TXT", doc);

  Run run;
  platform::MemoryConsole job_console;
  run.console = &job_console;
  run.job_path = dir + "/JOB.TXT";
  run.start_dir = dir;
  try {
    JobFileCursor cursor;
    read_job(run, cursor, carry_out_cat_line);
  } catch (const FatalError&) {
    return 0;
  }
  JobState& job = run.job;
  const bool with_source = job.source_path.has_value();
  job.document_path = dir + "/DOC.TXT";
  job.card_path = dir + "/OUT.KMX";
  if (with_source) job.source_path = dir + "/OUT.SRC";
  run.settings.compiler_command = (size % 2) ? "cc " : "";

  platform::MemoryConsole console;
  run.console = &console;
  ScannedDocument scan;
  static const std::string too_many_cards = platform::sjis("カードが1000枚を越えました");
  try {
    scan = scan_headings(run, platform::TextCode::Cp932);
  } catch (const FatalError& e) {
    check(e.kind() == ErrorKind::Else && e.detail() == too_many_cards, "heading scan failed: ", e.detail());
    return 0;
  }
  const CardTable& cards = scan.cards;
  check_card_table(cards);
  check_headings_by_the_rules(job, doc, cards);
  try {
    write_cards(run, scan);
  } catch (const FatalError& e) {
    fuzz::fail(fuzz::message("card writer failed: ", error_word(e.kind()), " ", e.detail()));
  }

  const std::string card_file = memory::file_bytes(dir + "/OUT.KMX").value_or("");
  std::vector<std::string_view> lines;
  bool ends_with_line_end = false;
  check(fuzz::split_crlf(card_file, lines, ends_with_line_end) && ends_with_line_end,
        "the card file is not CR LF text ending with a line end");
  const Parsed parsed = parse_card_file(lines, cards);
  const Expected expected = expected_text(job, cards, doc, parsed.text);
  check(parsed.text.size() == expected.pieces, "the card file holds ", parsed.text.size(),
        " text lines, the document gives ", expected.pieces);
  check(!expected.first_difference, "text line ", expected.first_difference.value_or(0) + 1, " differs");

  check(parsed.card_changes == expected.card_changes, "a card change stands at the wrong line");
  // No read and no piece splits a character, however long the line.
  if (fuzz::whole_shift_jis(doc))
    for (size_t i = 0; i < lines.size(); ++i)
      check(fuzz::whole_shift_jis(lines[i]), "card file line ", i + 1, " splits a character");

  if (with_source) {
    const std::string source_file = memory::file_bytes(dir + "/OUT.SRC").value_or("");
    std::vector<std::string_view> source;
    bool source_ends = false;
    check(fuzz::split_crlf(source_file, source, source_ends) && source_ends, "the source card file is not CR LF text");
    check(source.size() == lines.size(), "the source card file has another number of lines");
    for (size_t i = 0; i < lines.size(); ++i)
      check(is_bracketed_form(lines[i], source[i]), "source card file line ", i + 1, " differs");
  }

  check_as_a_reader_reads_it(dir + "/OUT.KMX", console.err_text, compiled_run(run, with_source), doc);

  static const std::string split_word = platform::sjis("自動分割");
  static const std::string wrap_word = platform::sjis("自動改行");
  const bool split_warning = console.err_text.find(split_word) != std::string::npos;
  const bool compiled = compiled_run(run, with_source);
  check(split_warning == (parsed.pages_split && !compiled), "page-split warning wrong");
  const bool wrap_warning = console.err_text.find(wrap_word) != std::string::npos;
  check(wrap_warning == expected.wrapped, "long-line warning wrong");
  std::vector<std::string> names = {"DOC.TXT", "JOB.TXT", "OUT.KMX"};
  if (with_source) names.push_back("OUT.SRC");
  check(memory::list_folder(dir) == names, "files other than the outputs were left");
  return 0;
}
