// The @CONFIG lines of a job: paths, numbers and line ranges.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/state.h"

namespace rivuvu {

// Carries out one @CONFIG line (already trimmed and upper-cased). Its blanks
// are removed in place; a line without a known key is ignored. `written` is
// the same line before upper-casing: the spelling in which file names are
// looked up and created.
void apply_config_line(Run& run, std::string& line, std::string written);
void apply_config_line(Run& run, std::string& line);

// Reads the ranges of a PASS= or JAMP= value into the job's line-range
// table. Ranges of a further line are added after those already read; the
// table never holds more than its five slots.
void parse_line_ranges(JobState& job, std::string_view text);

// The document code that a CODE= value names (SJIS, UTF8 or AUTO), or
// nothing for any other value, which leaves AUTO in force.
std::optional<DocumentCode> document_code_named(std::string_view value);

// The document path for a DOC= value: an absolute value as it stands; else
// the value in the start directory when a file or folder of that name is
// there, else in the document directory. `value` holds the text and the
// spelling of the value.
Name look_up_document(const Run& run, const Name& value);

}  // namespace rivuvu
