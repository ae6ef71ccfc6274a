// Runs under a limit of the address space (ulimit -v): a conversion, a merge,
// --check and --html, each at every limit from a little above the least that
// the program needs to start to one at which it succeeds, so that memory, or
// a thread, runs out at many places on the way, in the threads too. Each run
// succeeds or ends with the program's own error line and status, never with
// a signal, and leaves nothing behind. (The file-size limit, ulimit -f, is
// the second disk of full_disk_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::list_dir;
using test::read_file;
using test::RunResult;
using test::TempDir;
using test::write_file;

constexpr long long kMegabyte = 1 << 20;
// The highest limit tried: every command here succeeds well below it.
constexpr long long kHighestLimit = 256 * kMegabyte;

// A document of `chapters` headings with lines of text.
std::string document(int chapters) {
  std::string doc;
  for (int c = 0; c < chapters; ++c) {
    doc += "#chapter " + std::to_string(c) + "\n";
    for (int l = 0; l < 30; ++l) doc += std::string(70, static_cast<char>('a' + l % 26)) + "\n";
  }
  return crlf(doc);
}

// A card file without faults of `cards` cards (at most 1000) that link each
// to the next.
std::string card_file(int cards) {
  std::string file = "#Filename:BIG.TXT\n\n";
  char number[16], next[16];
  for (int c = 0; c < cards; ++c) {
    std::snprintf(number, sizeof number, "%03d", c);
    std::snprintf(next, sizeof next, "%03d", (c + 1) % cards);
    file += std::string("^CS") + number + "\n\ncard " + std::to_string(c) + "\n";
    for (int l = 0; l < 4; ++l) file += "text of the card, a line of words\n";
    file += std::string(" ^LC") + next + "next^E\n^CE\n";
  }
  return crlf(file);
}

// The least limit at which the program starts and ends at all.
long long least_limit_to_start(const std::string& dir) {
  for (long long limit = 2 * kMegabyte; limit < kHighestLimit; limit += kMegabyte / 2)
    if (test::run_rivuvu({"--version"}, {.cwd = dir, .memory_limit = limit}).status == 0) return limit;
  return 0;
}

struct LimitedCommand {
  const char* what;
  std::vector<std::string> args;
  int status;               // of a run that runs out of memory
  std::string error_end;    // what standard error then ends with
  std::vector<std::string> outputs;  // names that a run adds when it succeeds
  long long step;           // between two limits
};

TEST(ResourceLimits, EveryRunUnderAMemoryLimitEndsWithItsOwnErrorAndLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here allows";
#endif
  TempDir dir;
  write_file(dir / "doc.txt", document(300));
  write_file(dir / "a.kmx", card_file(400));
  write_file(dir / "b.kmx", card_file(300));
  // Large enough for the card commands to read and map it on threads.
  write_file(dir / "big.kmx", card_file(1000));
  write_file(dir / "convert.job", crlf("@CONFIG\nDOC=doc.txt\nKMX=out.kmx\nSRC=out.src\n@TOP\n#\n"));
  write_file(dir / "merge.job", crlf("@CAT\nCAT=a.kmx,b.kmx>all.kmx\n"));
  const std::vector<std::string> inputs = list_dir(dir.path());
  const long long least = least_limit_to_start(dir.path());
  ASSERT_GT(least, 0) << "the program never started";

  const std::vector<LimitedCommand> commands = {
      {"a conversion", {"convert.job"}, 1, "ERR:Memory \n", {"out.kmx", "out.src"}, kMegabyte / 16},
      {"a merge", {"merge.job"}, 1, "ERR:Memory \n", {"all.kmx"}, kMegabyte / 16},
      {"--check", {"--check", "big.kmx"}, 1, "ERR:Memory \n", {}, kMegabyte},
      {"--html", {"--html", "big.kmx", "site"}, 1, "ERR:Memory \n", {"site"}, kMegabyte},
  };
  for (const LimitedCommand& c : commands) {
    SCOPED_TRACE(c.what);
    int out_of_memory = 0;
    bool succeeded = false;
    // Above the least limit by a margin: at the very least, the C++ runtime
    // cannot even make the exception that reports the failure.
    for (long long limit = least + kMegabyte / 4; limit <= kHighestLimit && !succeeded; limit += c.step) {
      SCOPED_TRACE("limit " + std::to_string(limit / 1024) + " KiB");
      const RunResult r = test::run_rivuvu(c.args, {.cwd = dir.path(), .memory_limit = limit});
      succeeded = r.status == 0;
      std::vector<std::string> expected = inputs;
      if (succeeded) {
        expected.insert(expected.end(), c.outputs.begin(), c.outputs.end());
        std::sort(expected.begin(), expected.end());
      } else {
        ++out_of_memory;
        ASSERT_EQ(r.status, c.status) << r.err;
        ASSERT_TRUE(r.err.ends_with(c.error_end)) << r.err;
      }
      ASSERT_EQ(list_dir(dir.path()), expected) << "a run under the limit left something behind";
    }
    EXPECT_TRUE(succeeded) << "no limit up to " << kHighestLimit / kMegabyte << " MiB was enough";
    EXPECT_GT(out_of_memory, 0) << "no limit made it run out of memory";
    for (const std::string& output : c.outputs) std::filesystem::remove_all(dir / output);
  }
}

// Every file of a folder, by name, with its bytes.
std::vector<std::pair<std::string, std::string>> folder_files(const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : list_dir(folder)) files.emplace_back(name, read_file(folder / name));
  return files;
}

// A thread's stack alone takes more address space than this limit leaves
// above the least the program needs: the card commands read and write on
// the calling thread, and give what they give with threads.
TEST(ResourceLimits, WhereNoThreadCanBeMadeTheCardCommandsWorkOnOneThread) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here allows";
#endif
  TempDir dir;
  write_file(dir / "big.kmx", card_file(1000));
  const long long least = least_limit_to_start(dir.path());
  ASSERT_GT(least, 0) << "the program never started";
  const long long limit = least + 6 * kMegabyte;

  const RunResult free_check = test::run_rivuvu({"--check", "big.kmx"}, {.cwd = dir.path()});
  const RunResult tight_check = test::run_rivuvu({"--check", "big.kmx"}, {.cwd = dir.path(), .memory_limit = limit});
  EXPECT_EQ(tight_check.status, free_check.status) << tight_check.err;
  EXPECT_EQ(tight_check.out, free_check.out);

  ASSERT_EQ(test::run_rivuvu({"--html", "big.kmx", "free"}, {.cwd = dir.path()}).status, 0);
  const RunResult tight_html =
      test::run_rivuvu({"--html", "big.kmx", "tight"}, {.cwd = dir.path(), .memory_limit = limit});
  ASSERT_EQ(tight_html.status, 0) << tight_html.err;
  EXPECT_EQ(folder_files(dir / "tight"), folder_files(dir / "free"));
}

}  // namespace
}  // namespace rivuvu
