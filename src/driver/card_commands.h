// The commands that read a card file instead of running a job file:
// "--check FILE..." and "--html FILE DIR".
#pragma once

#include <string>
#include <vector>

namespace rivuvu {

// True when the first argument names one of these commands.
bool is_card_command(const std::string& first_argument);

// Runs the command of args[0] on the arguments after it; returns the exit
// status (2 for a wrong command line).
int run_card_command(const std::vector<std::string>& args);

}  // namespace rivuvu
