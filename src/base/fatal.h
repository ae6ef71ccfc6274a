// Fatal errors: every error the program detects ends the run through one
// exception that only the driver catches. How an error is reported (its
// word, the exit status, the printed line) is the driver's business.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace rivuvu {

enum class ErrorKind { FileOpen, Memory, Parameter, Else };

class FatalError : public std::runtime_error {
 public:
  FatalError(ErrorKind kind, std::string detail, std::string note = {})
      : std::runtime_error(detail), kind_(kind), detail_(std::move(detail)), note_(std::move(note)) {}
  ErrorKind kind() const { return kind_; }
  // Shift-JIS text: a path, empty, or a message naming the exceeded limit.
  const std::string& detail() const { return detail_; }
  // Shift-JIS lines (each ending in a line feed) that say more than the
  // error line: the host's reason, the folders looked in, a hint. Printed
  // after the error line; empty when there is nothing to add.
  const std::string& note() const { return note_; }

 private:
  ErrorKind kind_;
  std::string detail_;
  std::string note_;
};

// Ends the run: throws FatalError with the kind, detail and note.
[[noreturn]] inline void fatal_error(ErrorKind kind, std::string detail = {}, std::string note = {}) {
  throw FatalError(kind, std::move(detail), std::move(note));
}

// A line that says more about the line printed before it, set off below it:
// five blanks and the text in parentheses. Empty for an empty text.
inline constexpr std::string_view kHintIndent = "     ";
inline std::string hint_line(std::string_view text) {
  if (text.empty()) return {};
  std::string line;
  line.reserve(kHintIndent.size() + text.size() + 3);
  line.append(kHintIndent).append("(").append(text).append(")\n");
  return line;
}

}  // namespace rivuvu
