#include "driver/error_report.h"

namespace rivuvu {

const char* error_word(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::FileOpen: return "FileOpen";
    case ErrorKind::Memory: return "Memory";
    case ErrorKind::Parameter: return "Parameter";
    case ErrorKind::Else: return "Else";
  }
  return "Else";
}

int exit_status(ErrorKind kind) {
  switch (kind) {
    // A missing file must not look like success to a calling script.
    case ErrorKind::FileOpen: return 4;
    case ErrorKind::Memory: return 1;
    case ErrorKind::Parameter: return 2;
    case ErrorKind::Else: return 3;
  }
  return 3;
}

std::string error_line(const FatalError& error) {
  return std::string("ERR:") + error_word(error.kind()) + " " + error.detail() + "\n";
}

}  // namespace rivuvu
