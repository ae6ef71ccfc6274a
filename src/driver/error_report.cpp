/*
 * Turns a fatal error into what the user and a calling script see: console lines and an exit
 * status.
 */
#include "driver/error_report.h"

namespace rivuvu {

const char* error_word(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::FileOpen: return "FileOpen";
    case ErrorKind::Memory: return "Memory";
    case ErrorKind::Parameter: return "Parameter";
    case ErrorKind::Else: return "Else";
  }
  // No default case above, so a compiler can warn when a new kind is left out; this line serves a
  // value outside the enumeration.
  return "Else";
}

int exit_status(ErrorKind kind) {
  switch (kind) {
    // A missing file must not look like success to a calling script.
    case ErrorKind::FileOpen: return status_code(ExitStatus::FileFailed);
    case ErrorKind::Memory: return status_code(ExitStatus::OutOfMemory);
    case ErrorKind::Parameter: return status_code(ExitStatus::WrongCommandLine);
    case ErrorKind::Else: return status_code(ExitStatus::WrongInput);
  }
  return status_code(ExitStatus::WrongInput);
}

std::string error_line(const FatalError& error) {
  // An empty detail leaves the blank after the word: "ERR:Parameter " and the line feed.
  return std::string("ERR:") + error_word(error.kind()) + " " + error.detail() + "\n";
}

void print_error(const Run& run, const FatalError& error) {
  if (run.line_open()) run.say("\n");
  run.say(error_line(error) + error.note());
}

}  // namespace rivuvu
