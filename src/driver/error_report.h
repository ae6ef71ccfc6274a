// How a fatal error is reported when the run ends on it: the word of the
// error line, the exit status, and the lines themselves.
#pragma once

#include <string>

#include "base/exit_status.h"
#include "base/fatal.h"
#include "base/state.h"

namespace rivuvu {

// The word of the error line.
const char* error_word(ErrorKind kind);
// The exit status: Memory 1, Parameter 2, Else 3, FileOpen 4 (the table of
// base/exit_status.h).
int exit_status(ErrorKind kind);
// The line printed for the error: "ERR:<word> <detail>\n".
std::string error_line(const FatalError& error);
// Prints the error line, on a line of its own (a progress mark before it is
// ended first), and the error's note after it.
void print_error(const Run& run, const FatalError& error);

}  // namespace rivuvu
