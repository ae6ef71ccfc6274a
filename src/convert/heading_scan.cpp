#include "convert/heading_scan.h"

#include "base/fatal.h"
#include "card/card_format.h"
#include "card/page_count.h"
#include "convert/document_reads.h"
#include "convert/line_match.h"
#include "convert/line_shaping.h"
#include "platform/encoding.h"

namespace rivuvu {
namespace {

constexpr std::string_view kScanMark = ".";

std::vector<std::string_view> texts_of(const std::vector<HeadingPattern>& patterns) {
  std::vector<std::string_view> texts;
  for (const auto& p : patterns) texts.emplace_back(p.text);
  return texts;
}

std::vector<std::string_view> joined(const std::vector<std::string>& first,
                                     const std::vector<std::string>& second) {
  std::vector<std::string_view> texts(first.begin(), first.end());
  texts.insert(texts.end(), second.begin(), second.end());
  return texts;
}

// The title of a heading: the line as trim_line leaves it.
std::string title_of(std::string_view text) {
  std::string title(text);
  for (char& c : title)
    if (c == '\t') c = ' ';
  return title;
}

}  // namespace

ScannedDocument scan_headings(const Run& run, platform::TextCode code, const PieceSizes& sizes) {
  const JobState& job = run.job;
  DocumentReads reads(run, code, kScanMark);
  ScannedDocument scan;
  scan.code = code;
  CardTable& cards = scan.cards;
  // The first pattern a line begins with decides (with DIGIT=, the one that
  // matches the most of it); a cut-list or pass-list string at its start
  // refuses it, and no other pattern is tried. With DIGIT=, pass-list
  // strings hold the wildcard too.
  const char wildcard = job.digit_wildcard;
  const std::vector<std::string_view> none;
  const PrefixList patterns(wildcard ? none : texts_of(job.patterns));
  const NumberedPatterns numbered(wildcard ? texts_of(job.patterns) : none, wildcard);
  const auto matching_pattern = [&](std::string_view text) {
    return wildcard ? numbered.best_match(text) : patterns.first_match(text);
  };
  const PrefixList refusals(wildcard ? views_of(job.cut_list) : joined(job.cut_list, job.pass_list));
  const NumberedPatterns numbered_passes(wildcard ? views_of(job.pass_list) : none, wildcard);
  const auto refused = [&](std::string_view text) {
    return refusals.matches(text) || (wildcard && numbered_passes.best_match(text) != NumberedPatterns::kNoMatch);
  };
  card::PageCount page;
  int32_t next_number = 0;
  run.say(kScanMark);

  scan.pieces.emplace_back();
  uint64_t piece_began = 0;
  // The card writer opens each card at the first read after the card before
  // that equals its title. While every title so far is the top card's, it
  // opens them a heading early (the top card's own heading holds the title
  // of the second); from the first other title on, at their headings.
  bool top_titles_only = true;
  const int tab_width = tab_stop_width(job.tab_width);
  ExpansionBuffer work;

  std::string_view read;
  while (reads.next(read)) {
    const std::string_view text = line_text(read);
    const size_t pattern = matching_pattern(text);
    bool heading = false;
    if (pattern != PrefixList::kNoMatch && !refused(text)) {
      page.restart();
      cards.push_back({job.patterns[pattern].level, next_number, title_of(text)});
      if (cards.size() >= kCardTableSlots)
        fatal_error(ErrorKind::Else, platform::sjis("カードが1000枚を越えました"));
      ++next_number;
      heading = cards.size() > 1;
      if (heading && cards.back().title != cards.front().title) top_titles_only = false;
    }
    if (const ReadStart at = reads.last_read_start(); at.position - piece_began >= sizes.least) {
      // A heading with text begins its card with nothing carried over.
      if (heading && !top_titles_only && !text.empty()) {
        scan.pieces.push_back({at, cards.size() - 1, needs_wrap(expand_tabs(read, tab_width, work))});
        piece_began = at.position;
      } else if (at.position - piece_began >= sizes.most) {
        scan.pieces.push_back({at, 0, false});
        piece_began = at.position;
      }
    }
    // A forecast continuation page takes the next number.
    if (page.add(text.size() + 1)) {
      ++next_number;
      page.restart();
    }
  }
  // The card writer checks that it reads the same document to the same end.
  scan.stamp = reads.stamp();
  scan.end = reads.position();
  scan.reads = reads.reads_so_far();
  scan.first_zero_byte_line = reads.first_zero_byte_line();
  scan.substituted = reads.substitutions();
  return scan;
}

}  // namespace rivuvu
