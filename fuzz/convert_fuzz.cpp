// A document through the heading scan and the card writer, with the job
// state taken from a job file at the front of the input: the bytes up to the
// first Ctrl-Z are the job file (heading patterns, cut list, pass list,
// PASS=, TAB=, EMPLINE=, SRC=), the bytes after it the document. An input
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
// file.
//
// Every '^' of the document is replaced first, so that each line of the card
// file that holds a '^' is one the writer made itself.
//
// The job runs on the memory host: its files exist in this process alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/state.h"
#include "card/card_format.h"
#include "config/job_reader.h"
#include "convert/card_writer.h"
#include "convert/heading_scan.h"
#include "convert/line_shaping.h"
#include "driver/directories.h"
#include "driver/error_report.h"
#include "fuzz_support.h"
#include "platform/console.h"
#include "platform/encoding.h"

using namespace rivuvu;
using rivuvu::fuzz::check;
namespace memory = rivuvu::platform::memory_host;

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::string_view kDefaultJob = "@TOP\n#\n@1\n*\n@2\n-\n@3\n+\n@4\n=\n";

struct Expected {
  std::vector<fuzz::ModelPiece> pieces;  // the text lines the card file must hold
  std::vector<size_t> card_changes;      // per heading after the first: text lines before it
  bool wrapped = false;
};

// A read as the card titles hold it: no line feed, every tab one blank.
std::string trimmed(std::string read) {
  if (!read.empty() && read.back() == '\n') read.pop_back();
  std::replace(read.begin(), read.end(), '\t', ' ');
  return read;
}

bool in_range(const JobState& job, uint64_t n) {
  if (n > UINT32_MAX) return false;
  for (int16_t i = 0; i < job.range_count; ++i)
    if (job.ranges[i].first <= n && n < job.ranges[i].end) return true;
  return false;
}

Expected expected_text(const JobState& job, const CardTable& cards, const std::string& doc) {
  Expected e;
  const int width = job.tab_width == kNarrowTabWidth ? kNarrowTabWidth : kWideTabWidth;
  int64_t empty_run = 0;
  uint64_t n = 0;
  size_t next_entry = 1;
  for (const std::string& read : fuzz::model_reads(doc, platform::kLineBuffer, true)) {
    if (in_range(job, ++n)) continue;
    // The writer finds the headings again by comparing each read with the
    // next title of the table.
    if (next_entry < cards.size() && trimmed(read) == cards[next_entry].title) {
      e.card_changes.push_back(e.pieces.size());
      ++next_entry;
    }
    for (fuzz::ModelPiece& p : fuzz::model_pieces(fuzz::model_expand(read, width))) {
      e.wrapped = e.wrapped || p.wrapped;
      check(p.last || !fuzz::ends_inside_double_byte(p.bytes), "a piece splits a double-byte character");
      if (!p.bytes.empty() && p.bytes.back() == '\n') p.bytes.pop_back();
      bool written = std::none_of(job.cut_list.begin(), job.cut_list.end(), [&](const std::string& c) {
        return p.bytes.compare(0, c.size(), c) == 0;
      });
      if (p.bytes.empty()) {
        if (empty_run >= job.empty_line_limit) written = false;
        ++empty_run;
      } else {
        empty_run = 0;
      }
      if (written) e.pieces.push_back(std::move(p));
    }
  }
  return e;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A card start line: "^CS" and a number of at least kCardDigits digits.
std::optional<int64_t> card_start_number(std::string_view line) {
  if (!line.starts_with(kCardStartMarker)) return std::nullopt;
  const std::string_view number = line.substr(kCardStartMarker.size());
  if (number.size() < kCardDigits || !all_digits(number)) return std::nullopt;
  return std::stoll(std::string(number));
}

struct Link {
  size_t indent;
  int64_t number;
  std::string label;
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
  return Link{indent, std::stoll(std::string(rest.substr(0, digits))), std::string(rest.substr(digits))};
}

size_t digits_of(int64_t number) { return std::max(kCardDigits, std::to_string(number).size()); }

std::vector<Link> children_of(const CardTable& cards, size_t entry) {
  std::vector<Link> links;
  const int level = cards[entry].level;
  for (size_t i = entry + 1; i < cards.size() && cards[i].level > level; ++i) {
    const CardEntry& c = cards[i];
    if (c.level != level + 1) continue;
    size_t indent = 0;
    while (indent < c.title.size() && c.title[indent] == ' ') ++indent;
    links.push_back({indent, c.number, c.title.substr(indent)});
  }
  return links;
}

struct Parsed {
  std::vector<std::string> text;
  std::vector<size_t> card_changes;  // text lines before each card change
  bool pages_split = false;
};

// Walks the card file as the writer's grammar has it; every number checked.
Parsed parse_card_file(const std::vector<std::string>& lines, const CardTable& cards) {
  const std::string& more = continued_label();
  const std::string& back = back_label();
  check(lines.size() >= 5, "card file of fewer than five lines");
  check(lines[0] == "#Filename:DOC.TXT", "header line wrong: " + lines[0]);
  check(lines[1].empty() && lines[2] == "^CS000" && lines[3].empty(), "card 000 does not open the file");
  check(lines.back() == "^CE", "the card file does not end with a card end line");

  Parsed parsed;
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
      children = children_of(cards, next_entry - 1);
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
    const std::string& line = lines[i];
    const std::string at = " at card file line " + std::to_string(i + 1);
    if (is_block_at(i)) {
      const int64_t next = open + page;
      auto fwd = link_of(lines[i + 1], digits_of(next));
      check(fwd->number == next, "continuation link to the wrong card" + at);
      check(card_start_number(lines[i + 4]) == next, "continuation card with the wrong number" + at);
      auto bk = link_of(lines[i + 5], digits_of(next - 1));
      check(bk && bk->indent == 1 && bk->label == back && bk->number == next - 1,
            "back link wrong" + at);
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
        check(menu.empty(), "menu links before the last card end line" + at);
        break;
      }
      check(next_entry < cards.size(), "a card change with no heading left" + at);
      const CardEntry& opened = cards[next_entry];
      check(i + 2 < lines.size() && card_start_number(lines[i + 1]) == opened.number &&
                lines[i + 2].empty(),
            "card change without the start line of card " + std::to_string(opened.number) + at);
      check(menu == children_of_open_card(), "menu differs from the children" + at);
      menu.clear();
      parsed.card_changes.push_back(parsed.text.size());
      open = opened.number;
      page = 1;
      ++next_entry;
      ++starts;
      i += 3;
      continue;
    }
    if (line.find('^') != std::string::npos) {
      check(next_entry < cards.size(), "link line with no card change after it" + at);
      // The menu's own links: the children of the card being closed.
      const std::vector<Link>& expected = children_of_open_card();
      check(menu.size() < expected.size(), "more menu links than children" + at);
      auto link = link_of(line, digits_of(expected[menu.size()].number));
      check(link.has_value(), "unexpected marker line" + at + ": " + line);
      menu.push_back(*link);
      ++i;
      continue;
    }
    check(menu.empty(), "a text line among menu links" + at);
    check(line.size() <= kTextLineBytes, "text line of " + std::to_string(line.size()) + " bytes" + at);
    parsed.text.push_back(line);
    ++i;
  }
  check(next_entry == std::max<size_t>(1, cards.size()), "headings the card file never opened");
  check(starts == ends, "card start lines without their card end lines");
  return parsed;
}

// True when `source` is the card file line `line` as the source card file
// writes it: the number of a card start line or link line in brackets.
bool is_bracketed_form(const std::string& line, const std::string& source) {
  size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  const std::string_view rest = std::string_view(line).substr(indent);
  if (!rest.starts_with(kCardStartMarker) && !rest.starts_with(kLinkMarker)) return source == line;
  const size_t digits =
      indent + (rest.starts_with(kCardStartMarker) ? kCardStartMarker.size() : kLinkMarker.size());
  // A label may begin with digits, so the number is read from the source
  // line, where the bracket ends it.
  if (source.size() < digits + 2 || source.compare(0, digits, line, 0, digits) != 0 || source[digits] != '[')
    return false;
  size_t end = digits + 1;
  while (end < source.size() && source[end] >= '0' && source[end] <= '9') ++end;
  if (end == digits + 1 || end == source.size() || source[end] != ']') return false;
  return line == source.substr(0, digits) + source.substr(digits + 1, end - digits - 1) + source.substr(end + 1);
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
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t stop = bytes.find(kCtrlZ);
  const std::string job_text = stop == std::string::npos ? std::string(kDefaultJob) : bytes.substr(0, stop);
  std::string doc = stop == std::string::npos ? bytes : bytes.substr(stop + 1);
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
  try {
    scan = scan_headings(run);
  } catch (const FatalError& e) {
    check(e.kind() == ErrorKind::Else && e.detail() == platform::sjis("カードが1000枚を越えました"),
          "heading scan failed: " + e.detail());
    return 0;
  }
  const CardTable& cards = scan.cards;
  check_card_table(cards);
  try {
    write_cards(run, scan);
  } catch (const FatalError& e) {
    fuzz::fail("card writer failed: " + std::string(error_word(e.kind())) + " " + e.detail());
  }

  std::vector<std::string> lines;
  bool ends_with_line_end = false;
  check(fuzz::split_crlf(memory::file_bytes(dir + "/OUT.KMX").value_or(""), lines, ends_with_line_end) && ends_with_line_end,
        "the card file is not CR LF text ending with a line end");
  const Parsed parsed = parse_card_file(lines, cards);
  const Expected expected = expected_text(job, cards, doc);
  check(parsed.text.size() == expected.pieces.size(),
        "the card file holds " + std::to_string(parsed.text.size()) + " text lines, the document gives " +
            std::to_string(expected.pieces.size()));
  for (size_t i = 0; i < parsed.text.size(); ++i)
    check(parsed.text[i] == expected.pieces[i].bytes, "text line " + std::to_string(i + 1) + " differs");

  check(parsed.card_changes == expected.card_changes, "a card change stands at the wrong line");
  // No read and no piece splits a character, however long the line.
  if (fuzz::whole_shift_jis(doc))
    for (size_t i = 0; i < lines.size(); ++i)
      check(fuzz::whole_shift_jis(lines[i]), "card file line " + std::to_string(i + 1) + " splits a character");

  if (with_source) {
    std::vector<std::string> source;
    bool source_ends = false;
    check(fuzz::split_crlf(memory::file_bytes(dir + "/OUT.SRC").value_or(""), source, source_ends) && source_ends,
          "the source card file is not CR LF text");
    check(source.size() == lines.size(), "the source card file has another number of lines");
    for (size_t i = 0; i < lines.size(); ++i)
      check(is_bracketed_form(lines[i], source[i]), "source card file line " + std::to_string(i + 1) + " differs");
  }

  const bool split_warning = console.err_text.find(platform::sjis("自動分割")) != std::string::npos;
  const bool compiled = with_source && !run.settings.compiler_command.empty();
  check(split_warning == (parsed.pages_split && !compiled), "page-split warning wrong");
  const bool wrap_warning = console.err_text.find(platform::sjis("自動改行")) != std::string::npos;
  check(wrap_warning == expected.wrapped, "long-line warning wrong");
  std::vector<std::string> names = {"DOC.TXT", "JOB.TXT", "OUT.KMX"};
  if (with_source) names.push_back("OUT.SRC");
  check(memory::list_folder(dir) == names, "files other than the outputs were left");
  return 0;
}
