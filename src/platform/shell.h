// Runs commands through the host's command interpreter.
#pragma once

#include <string>

namespace rivuvu::platform {

// Runs one command line (program-side text) through /bin/sh -c and waits for
// it to end. Its exit status is not reported: the program never looks at it.
void run_shell_command(const std::string& command);

// An argument quoted so that the shell passes it as exactly one word,
// whatever characters it holds.
std::string quote_for_shell(const std::string& argument);

}  // namespace rivuvu::platform
