// The commands that read a card file instead of running a job file:
// "--check FILE..." and "--html FILE DIR". The command line has checked the
// number of operands.
#pragma once

#include <span>
#include <string>

#include "base/state.h"

namespace rivuvu {

// Checks the card files named by `operands` (at least one); the report goes
// to standard output. The exit status: Success, WrongInput when a file has
// an error, FileFailed when one cannot be read.
int check_card_files_command(const Run& run, std::span<const std::string> operands);

// Writes the card file operands[0] as web pages into operands[1]; its
// messages go to the run's console. The exit status: Success, WrongInput
// when the file is no card file, FileFailed when it cannot be read or a page
// cannot be written.
int export_card_file_command(const Run& run, std::span<const std::string> operands);

}  // namespace rivuvu
