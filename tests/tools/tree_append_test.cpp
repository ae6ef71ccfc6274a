#include "tools/tree_append.h"

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "support.h"
#include "tools/tool_steps.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::TempDir;

// A card file as the card writer leaves it.
const std::string kCardFile = crlf("#Filename:DOC.TXT\n\n^CS000\n\ntop\n^CE\n");

// Shift-JIS bytes of the two link labels.
const std::string kContinued = "\x3c\x91\xb1\x82\xad\x3e";  // <続く>
const std::string kBack = "\x3c\x96\xdf\x82\xe9\x3e";       // <戻る>

std::string block(const std::string& next, const std::string& back) {
  return "\n ^LC" + next + kContinued + "^E\n^CE\n\n^CS" + next + "\n ^LC" + back + kBack + "^E\n";
}

// `count` lines that each count 100 bytes: 98 letters, the line feed, 1.
std::string lines_of_100(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(98, 'x') + "\n";
  return text;
}

Run run_with_card_file(const std::string& card_path) {
  Run run;
  run.job.card_path = card_path;
  return run;
}

CardTable table_of(const std::vector<int32_t>& numbers) {
  CardTable cards;
  for (int32_t n : numbers) cards.push_back({1, n, "t"});
  return cards;
}

TEST(TreeAppend, CopiesTheTreeAndSplitsItIntoPages) {
  const std::string long_line = std::string(1200, 'y') + "\n";
  struct Case {
    const char* what;
    std::vector<int32_t> cards;
    std::string tree;      // LF form; written to disk as CR LF
    std::string appended;  // LF form of what follows the card file
  };
  const std::vector<Case> cases = {
      {"an empty tree file adds nothing", {0, 5, 12}, "", ""},
      {"a count of 4499 stays one page", {0, 12},
       lines_of_100(44) + std::string(97, 'x') + "\n",
       lines_of_100(44) + std::string(97, 'x') + "\n"},
      // The 45th line reaches 4500: it opens page 2 and is not counted
      // again, so the 90th line reaches 4500 once more.
      {"two splits after card 12", {0, 3, 12}, lines_of_100(95),
       lines_of_100(44) + block("015", "014") + lines_of_100(45) + block("016", "015") +
           lines_of_100(6)},
      // Reads of 511 bytes count 512 each: the second piece reaches the
      // limit, so the block falls inside the line. No heading: the numbers
      // follow the top card.
      {"a long line read in pieces, no card table", {}, lines_of_100(35) + long_line,
       lines_of_100(35) + std::string(511, 'y') + block("003", "002") + std::string(511, 'y') +
           std::string(178, 'y') + "\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    test::write_file(dir / "OUT.KMX", kCardFile);
    test::write_file(dir / "TREE.KMX", crlf(c.tree));
    test::ScopedCwd cwd(dir.path());
    rivuvu::Run run = run_with_card_file(dir / "OUT.KMX");
    append_tree_file(run, table_of(c.cards));
    EXPECT_EQ(test::read_file(dir / "OUT.KMX"), kCardFile + crlf(c.appended)) << c.what;
    EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"OUT.KMX", "TREE.KMX"}))
        << c.what;
  }
}

void expect_append_failure(const Run& run, const std::string& detail) {
  test::expect_fatal(ErrorKind::FileOpen, detail, [&] { append_tree_file(run, table_of({0})); }, detail);
}

TEST(TreeAppend, MissingFilesEndTheRunAndChangeNothing) {
  {
    TempDir dir;
    test::write_file(dir / "OUT.KMX", kCardFile);
    test::ScopedCwd cwd(dir.path());
    rivuvu::Run run = run_with_card_file(dir / "OUT.KMX");
    expect_append_failure(run, "TREE.KMX");
    EXPECT_EQ(test::read_file(dir / "OUT.KMX"), kCardFile);
    EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"OUT.KMX"});
  }
  {
    TempDir dir;
    test::write_file(dir / "TREE.KMX", crlf("tree\n"));
    test::ScopedCwd cwd(dir.path());
    rivuvu::Run run = run_with_card_file(dir / "GONE.KMX");
    expect_append_failure(run, dir / "GONE.KMX");
    EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"TREE.KMX"});
  }
}

}  // namespace
}  // namespace rivuvu
