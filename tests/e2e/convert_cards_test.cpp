// Documents converted by the real program, compared byte for byte with the
// card files they must give.
#include <gtest/gtest.h>

#include <filesystem>

#include "support.h"

namespace rivuvu {
namespace {

using test::run_rivuvu;
using test::TempDir;

const std::string kFixtures = std::string(RIVUVU_FIXTURES) + "/convert/";

// As the console shows them under LC_ALL=C (UTF-8), into a pipe: no colours.
const std::string kPageSplitWarning =
    "\n注意:ＫＭＸ仕様を越えたので自動分割したページがあります.\n"
    "     動作安定のためにソースファイルを作成し,コンパイルすることを薦めます.\n";
const std::string kLongLineWarning =
    "\n注意:ＫＭＸ仕様を越えたので自動改行した行があります.\n"
    "     80行を越えている行をＤＯＣファイルで確認して下さい.\n";

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Case {
  std::string fixture;
  std::string job = "job.txt";
  std::string settings;  // the settings file beside the program, if any
  bool with_source = false;
  bool page_split_warning = false;
  bool long_line_warning = false;
  std::string marks = ".o";  // the scan's dots, then the writer's marks
};

void convert_and_compare(const Case& c) {
  SCOPED_TRACE(c.fixture + " " + c.job);
  TempDir dir;
  for (const char* name : {"doc.txt", c.job.c_str()})
    std::filesystem::copy_file(kFixtures + c.fixture + "/" + name, dir / name);
  test::RunOptions options{.cwd = dir.path()};
  std::vector<std::string> inputs = {"doc.txt", c.job};
  if (!c.settings.empty()) {
    options.binary = test::copy_binary_to(dir.path());
    test::write_file(dir / "rivuvu.DEF", c.settings);
    inputs.insert(inputs.end(), {"rivuvu", "rivuvu.DEF"});
  }
  const auto r = run_rivuvu({c.job}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "") << "the carriage return goes to a terminal only";
  EXPECT_EQ(test::read_file(dir / "out.kmx"), test::read_file(kFixtures + c.fixture + "/expected.kmx"));
  std::vector<std::string> files = inputs;
  files.push_back("out.kmx");
  if (c.with_source) {
    EXPECT_EQ(test::read_file(dir / "out.src"),
              test::read_file(kFixtures + c.fixture + "/expected.src"));
    files.push_back("out.src");
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(test::list_dir(dir.path()), files) << "no other file, no temporary file";
  EXPECT_TRUE(holds(r.err, "\n\n" + c.marks + "\n")) << r.err;
  EXPECT_EQ(holds(r.err, kPageSplitWarning), c.page_split_warning) << r.err;
  EXPECT_EQ(holds(r.err, kLongLineWarning), c.long_line_warning) << r.err;
}

TEST(ConvertCards, GivesTheExpectedCardFiles) {
  const std::vector<Case> cases = {
      {.fixture = "empty"},
      {.fixture = "menus_0121"},
      {.fixture = "menus_02"},
      {.fixture = "split_menu", .page_split_warning = true},
      {.fixture = "split_menu", .job = "job_src.txt", .with_source = true,
       .page_split_warning = true},
      {.fixture = "split_menu", .job = "job_src.txt", .settings = "ZERID=true\n",
       .with_source = true},
      {.fixture = "three_splits", .page_split_warning = true, .marks = "....oooo"},
      {.fixture = "empty_lines_2", .long_line_warning = true},
      {.fixture = "empty_lines_0"},
      {.fixture = "tab_heading"},
      {.fixture = "long_heading", .long_line_warning = true},
      {.fixture = "wrap_at_limit", .long_line_warning = true},
  };
  for (const auto& c : cases) convert_and_compare(c);
}

}  // namespace
}  // namespace rivuvu
