// How a fatal error is reported when the run ends on it: the word of the
// error line, the exit status and the line itself.
#pragma once

#include <string>

#include "base/fatal.h"

namespace rivuvu {

// The word of the error line.
const char* error_word(ErrorKind kind);
// The exit status: Memory 1, Parameter 2, Else 3, FileOpen 4.
int exit_status(ErrorKind kind);
// The line printed for the error: "ERR:<word> <detail>\n".
std::string error_line(const FatalError& error);

}  // namespace rivuvu
