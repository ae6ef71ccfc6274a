// The commands that read a card file instead of running a job file:
// "--check FILE...", "--html FILE DIR" and "--compile FILE [OUT]". The
// command line has checked the number of operands.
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

// Compiles the card file operands[0] into operands[1], or into the card
// file named like it with ".KMX" beside it (one or two operands); its
// messages go to the run's console, the closing line to standard output.
// The exit status: Success; an error ends it through fatal_error (Else for
// a file that is no card file, holds more than 1000 cards or has links
// whose card cannot be told, FileOpen for a file that cannot be read or
// written).
int compile_card_file_command(const Run& run, std::span<const std::string> operands);

}  // namespace rivuvu
