// The commands that read a card file instead of running a job file:
// "--check FILE...", "--html FILE DIR" and "--compile FILE [OUT]".
#pragma once

#include <span>
#include <string>

#include "base/state.h"

namespace rivuvu {

// Checks the card files named by `operands`; the exit status (2 with a
// usage line when there is none).
int check_card_files_command(std::span<const std::string> operands);

// Writes the card file operands[0] as web pages into operands[1]; the exit
// status (2 with a usage line when the operands are not those two).
int export_card_file_command(std::span<const std::string> operands);

// Compiles the card file operands[0] into operands[1], or into the card
// file named like it with ".KMX" beside it; the exit status (2 with a usage
// line when the operands are not one or two). Messages go to `run`'s
// console.
int compile_card_file_command(Run& run, std::span<const std::string> operands);

}  // namespace rivuvu
