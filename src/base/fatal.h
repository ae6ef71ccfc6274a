// Fatal errors: every error the program detects ends the run through one
// exception that only main catches. How an error is reported (its word, the
// exit status, the printed line) is the driver's business.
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

// Ends the run: throws FatalError with the kind and detail.
[[noreturn]] inline void fatal_error(ErrorKind kind, std::string detail = {}) {
  throw FatalError(kind, std::move(detail));
}

}  // namespace rivuvu
