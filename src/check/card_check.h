// Checks card files and reports every problem as "FILE:LINE: error: TEXT"
// or "FILE:LINE: warning: TEXT", the form editors can jump to, then one
// summary line per file. Changes no file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/exit_status.h"

namespace rivuvu::check {

// Exit statuses of a check, from the program's one table.
inline constexpr int kClean = status_code(ExitStatus::Success);           // no file has an error
inline constexpr int kHasErrors = status_code(ExitStatus::WrongInput);    // some file has an error
inline constexpr int kUnreadable = status_code(ExitStatus::FileFailed);   // some file cannot be read

// Checks each file (host paths) and writes the report to `out`. Returns the
// worst status of the files.
int check_card_files(const std::vector<std::string>& paths, std::ostream& out);

}  // namespace rivuvu::check
