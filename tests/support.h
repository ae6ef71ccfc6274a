// Shared test helpers: temporary folders, whole-file reads and writes, the
// program's Shift-JIS texts, fatal errors, and running the real binary.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal.h"

namespace rivuvu::test {

// The host's separator, as the program composes paths with it.
#ifdef _WIN32
inline const std::string kSep = "\\";
#else
inline const std::string kSep = "/";
#endif

// Skips a test that needs what only the POSIX host has, saying what; the
// Windows twins of such tests are in tests/windows/.
#ifdef _WIN32
#define RIVUVU_POSIX_ONLY(why) GTEST_SKIP() << "POSIX only: " << why
#else
#define RIVUVU_POSIX_ONLY(why) static_cast<void>(0)
#endif

// The host's reason for a file that is not there.
extern const std::string kNoSuchFile;

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + kSep + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& path);

// Shift-JIS bytes of a UTF-8 literal.
std::string sj(const std::string& utf8);
// Each "\n" as "\r\n": the bytes of a DOS text file.
std::string crlf(const std::string& text);

// The fatal error that `step` ends with, or nothing when it returns.
std::optional<FatalError> fatal_error_of(const std::function<void()>& step);

// Expects `step` to end with a fatal error of `kind` and `detail`; `what`
// names the case in the failure message.
void expect_fatal(ErrorKind kind, const std::string& detail, const std::function<void()>& step,
                  const std::string& what = {});

// The current directory changed for the lifetime of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();

 private:
  std::string saved_;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

struct RunOptions {
  std::string cwd;
  std::string stdin_bytes;
  std::string binary;  // defaults to the built rivuvu
  std::map<std::string, std::string> env;  // added to a clean environment
  int timeout_seconds = 60;
  // The most bytes that any file the program writes may reach (RLIMIT_FSIZE,
  // with the host's default action of its signal: the program must make the
  // write fail itself); 0 for no limit.
  long long file_size_limit = 0;
  // The most bytes of address space the program may take (RLIMIT_AS, as
  // ulimit -v sets it); 0 for no limit.
  long long memory_limit = 0;
};

// Runs the binary with the arguments; standard input from stdin_bytes (a
// pipe), outputs captured. The environment is LC_ALL=C plus opts.env, so
// standard error arrives as UTF-8.
RunResult run_rivuvu(const std::vector<std::string>& args, const RunOptions& opts = {});

// True when a run's messages end with the error line and, after it, the
// line that gives the host's reason for refusing a file: on POSIX exactly
// the C library's words for `error` (the tests run in the C locale's
// words), elsewhere the system's words, of which only the form is known.
bool ends_with_error_and_reason(const std::string& err, const std::string& error_line, int error);

// A copy of the built binary in `dir`, so that a settings file can lie
// beside it; returns its path.
std::string copy_binary_to(const std::string& dir, const std::string& name = "rivuvu");

}  // namespace rivuvu::test
