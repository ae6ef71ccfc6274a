// Fatal errors: every error the program detects ends the run through one
// exception that only main catches.
#pragma once

#include <stdexcept>
#include <string>

namespace rivuvu {

enum class ErrorKind { FileOpen, Memory, Parameter, Else };

class FatalError : public std::runtime_error {
 public:
  FatalError(ErrorKind kind, std::string detail)
      : std::runtime_error(detail), kind_(kind), detail_(std::move(detail)) {}
  ErrorKind kind() const { return kind_; }
  // Shift-JIS text: a path, empty, or a message naming the exceeded limit.
  const std::string& detail() const { return detail_; }

 private:
  ErrorKind kind_;
  std::string detail_;
};

[[noreturn]] inline void fatal_error(ErrorKind kind, std::string detail = {}) {
  throw FatalError(kind, std::move(detail));
}

// The word of the error line.
const char* error_word(ErrorKind kind);
// The exit status: Memory 1, Parameter 2, Else 3, FileOpen 4.
int exit_status(ErrorKind kind);
// The line printed for the error: "ERR:<word> <detail>\n".
std::string error_line(const FatalError& error);

}  // namespace rivuvu
