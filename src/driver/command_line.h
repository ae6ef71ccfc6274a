// The command line: the options, the job file, and what a wrong command
// line is told.
#pragma once

#include <string>
#include <vector>

#include "base/state.h"

namespace rivuvu {

// True for an argument that is an option: a lone "-" is a file name, and a
// job file whose name begins with '-' is given as ./-name.
bool looks_like_option(const std::string& arg);

// Runs what the arguments after the program's name ask for: an option with
// its operands, or else the job file. `executable` is the host's path of the
// program. run.settings_path and run.console must be set. Returns the exit
// status; every error is reported through the run's console.
int run_command_line(Run& run, const std::string& executable, const std::vector<std::string>& args);

// The lines after the error line of a wrong command line for a job file
// (no argument, two, or an option that does not exist): what is wrong with
// which argument, the option nearest to an unknown one, and the usage line.
std::string wrong_command_line_note(const std::vector<std::string>& args);

}  // namespace rivuvu
