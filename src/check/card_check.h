// Checks card files and reports every problem as "FILE:LINE: error: TEXT"
// or "FILE:LINE: warning: TEXT", the form editors can jump to, then one
// summary line per file. Changes no file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rivuvu::check {

// Exit statuses of a check.
inline constexpr int kClean = 0;        // no file has an error
inline constexpr int kHasErrors = 1;    // some file has an error
inline constexpr int kUnreadable = 2;   // some file cannot be read

// Checks each file (host paths) and writes the report to `out`. Returns the
// worst status of the files.
int check_card_files(const std::vector<std::string>& paths, std::ostream& out);

}  // namespace rivuvu::check
