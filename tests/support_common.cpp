// The test helpers that are the same on every host: the program's texts and
// fatal errors. The host's own helpers are in support.cpp and
// support_windows.cpp.
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "platform/encoding.h"
#include "support.h"

namespace rivuvu::test {

std::string sj(const std::string& utf8) { return platform::sjis(utf8); }

// Adds a "\r" before each "\n" without looking at what precedes it, so text that already has
// "\r\n" would come out as "\r\r\n".
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// Only FatalError is caught; any other exception passes through to the caller.
std::optional<FatalError> fatal_error_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const FatalError& e) {
    return e;
  }
  return std::nullopt;
}

void expect_fatal(ErrorKind kind, const std::string& detail, const std::function<void()>& step,
                  const std::string& what) {
  const std::optional<FatalError> error = fatal_error_of(step);
  // Leaves early because the checks below read the error, which an empty optional does not have.
  if (!error) {
    ADD_FAILURE() << what << ": no fatal error";
    return;
  }
  EXPECT_EQ(error->kind(), kind) << what;
  EXPECT_EQ(error->detail(), detail) << what;
}

bool ends_with_error_and_reason(const std::string& err, const std::string& error_line, int error) {
#ifdef _WIN32
  (void)error;
  const size_t at = err.rfind(error_line + "     (");
  // The first line break after the error line must be the last byte, so the reason is a single
  // line with nothing following it.
  return at != std::string::npos && err.ends_with(")\n") && err.find('\n', at + error_line.size()) == err.size() - 1;
#else
  return err.ends_with(error_line + "     (" + std::strerror(error) + ")\n");
#endif
}

}  // namespace rivuvu::test
