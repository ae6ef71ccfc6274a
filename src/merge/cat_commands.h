// The @CAT section: merge (CAT=) and delete (DEL=) commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/state.h"

namespace rivuvu {

// A command takes at most this many names.
inline constexpr size_t kMostNamesPerCommand = 9;

enum class CatCommand { Merge, Delete };

// One command of the @CAT section: its kind and the text after its key,
// upper-cased and as the user spelt it, blanks removed.
struct CatLine {
  CatCommand kind;
  std::string value, written;
};

// The command of one @CAT line (already trimmed and upper-cased), or nothing
// for a line with neither key. `written` is the same line before
// upper-casing: the spelling in which file names are looked up and created.
std::optional<CatLine> parse_cat_line(std::string line, std::string written);

// Carries out one command on the names of `value` (the text after its key)
// in the current directory, which the caller makes the start directory. A
// merge also makes its output the job's card file. A tenth name, or a merge
// without an output name, is the Else error "指定ミス" before any file is
// touched.
void run_cat_command(Run& run, CatCommand kind, std::string_view value);
// The same, with the value as the user spelt it beside it.
void run_cat_command(Run& run, CatCommand kind, std::string_view value, std::string_view written);

// The name with a leading $D, $H, $O, $S or $T replaced by the document,
// card, source, source or work directory; any other name as it is.
std::string expand_directory_shorthand(const Run& run, std::string_view name);
// The same for a name and its spelling (the folders as the settings file
// spells them).
Name expand_directory_shorthand(const Run& run, const Name& name);

// Removes the files in order, reporting each one removed or not found.
void delete_files(const Run& run, const std::vector<std::string>& names);
void delete_files(const Run& run, const std::vector<Name>& names);

}  // namespace rivuvu
