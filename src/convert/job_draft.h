// A first job file for a document: the heading styles that it holds, made
// heading levels; its table of contents kept from becoming headings; and
// the whole checked with the heading scan that the conversion runs, so that
// the job converts at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/state.h"
#include "platform/text_codes.h"

namespace rivuvu {

// One heading level of the draft (@1 to @4).
struct DraftLevel {
  std::vector<std::string> patterns;  // one; one per number for numbers in kanji
  size_t headings = 0;
  uint64_t first_line = 0;  // the first heading's document line and text
  std::string first_heading;
};

struct JobDraft {
  // False when the document holds nothing but blanks and empty lines.
  bool any_text = false;
  // The @TOP pattern: a line at the start of the document that no other
  // line begins with, so that the top card holds everything before the
  // first heading.
  std::optional<std::string> top;
  uint64_t top_line = 0;
  std::vector<DraftLevel> levels;
  // The character for runs of digits (DIGIT=); 0 when there is no level.
  char wildcard = 0;
  // Lines that look like headings but are none (a table of contents):
  // passed over as headings by their text, or as line ranges where their
  // text cannot tell them from headings.
  std::vector<std::string> pass_list;
  std::vector<LineRange> pass_ranges;
  // The table of contents that was found: its first and last line and the
  // lines of it that are kept from becoming headings.
  uint64_t contents_first = 0, contents_last = 0;
  size_t contents_kept = 0;
  // Lines (Shift-JIS) on what was left out or could not be made right.
  std::vector<std::string> notes;
  // What the heading scan found with the draft: the heading cards (card
  // 000 included), the highest card number (continuation pages counted),
  // and the cards that no menu leads to.
  size_t cards = 0;
  int32_t highest_number = 0;
  size_t unreached = 0;
  std::string first_unreached;
};

// Reads the job's document (run.job: its path) in `code`, as a conversion
// reads it, and drafts its job. The heading scan's progress marks are not
// shown. An error of the scan other than its table limit is a fatal error,
// as in a conversion.
JobDraft draft_job(Run& run, platform::TextCode code);

// What was found, one line each (Shift-JIS, no line feeds), for the console
// and the job file's comment.
std::vector<std::string> draft_summary(const JobDraft& draft, const std::string& document);

// The names a drafted job gives its files, as its @CONFIG lines write them.
struct DraftNames {
  std::string document, card_file, source_file;
  bool utf8 = false;  // the document is read as UTF-8 (CODE=UTF8)
};

// The job file (Shift-JIS, line feeds): a comment of the summary and of how
// to change the job, a @COMMENT line, @CONFIG, the heading sections and
// @PASSLINE.
std::string draft_job_text(const JobDraft& draft, const DraftNames& names, const std::vector<std::string>& summary);

}  // namespace rivuvu
