// The @CONFIG lines of a job: paths, numbers and line ranges.
#pragma once

#include <optional>
#include <span>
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

// The keys of the @CAT commands: a merge and a deletion.
inline constexpr std::string_view kMergeKey = "CAT=";
inline constexpr std::string_view kDeleteKey = "DEL=";

// The keys that @CONFIG lines may begin with (in key form), in matching
// order.
std::span<const std::string_view> config_keys();
// True when a line's key form begins with one of them.
bool begins_with_config_key(std::string_view key);

// The document code that a CODE= value names, in the spellings people use
// (upper-cased, as a @CONFIG line's value arrives): AUTO; UTF8 or UTF-8;
// SJIS, SHIFT_JIS, SHIFT-JIS, CP932, MS932 or WINDOWS-31J. Nothing for any
// other value, which leaves AUTO in force.
std::optional<DocumentCode> document_code_named(std::string_view value);
// The spellings that CODE= takes, for a hint after a value it does not.
std::span<const std::string_view> document_code_names();

// The characters that DIGIT= may name: none of them is a digit, a mark that
// numbered headings use (. , - : and parentheses) or a byte that can be the
// second byte of a double-byte character.
inline constexpr std::string_view kDigitWildcards = "!\"#$%&'*+/;<=>?";
// The wildcard that a DIGIT= value names: one of kDigitWildcards alone.
std::optional<char> digit_wildcard_named(std::string_view value);

// The document path for a DOC= value: an absolute value as it stands; else
// the value in the start directory when a file or folder of that name is
// there, else in the document directory. `value` holds the text and the
// spelling of the value.
Name look_up_document(const Run& run, const Name& value);

}  // namespace rivuvu
