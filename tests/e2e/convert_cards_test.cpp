// Documents converted by the real program, compared byte for byte with the
// card files they must give: one test per folder of tests/fixtures/convert,
// so a new case is a new folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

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

// One folder of tests/fixtures/convert: doc.txt and job.txt go in, out.kmx
// (and out.src when expected.src is there) must equal expected.kmx (and
// expected.src). An optional file "options" holds "key = value" lines:
//   warnings = page-split long-line   the warnings the run must print
//   marks = ....oooo                  the scan's dots, then the writer's marks
//   settings = ZERID=true             a settings file beside the program
struct Case {
  std::string folder;
  std::string settings;
  bool with_source = false;
  bool page_split_warning = false;
  bool long_line_warning = false;
  std::string marks = ".o";
  std::vector<std::string> unknown_keys;  // of the options file, each a fault
};

// The folder names the case in test names and failures.
void PrintTo(const Case& c, std::ostream* os) { *os << c.folder; }

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

Case case_of_folder(const std::filesystem::path& folder) {
  Case c{.folder = folder.filename().string()};
  c.with_source = std::filesystem::exists(folder / "expected.src");
  const std::filesystem::path options = folder / "options";
  if (!std::filesystem::exists(options)) return c;
  std::istringstream lines(test::read_file(options.string()));
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, equals)), value = trimmed(line.substr(equals + 1));
    if (key == "warnings") {
      c.page_split_warning = holds(value, "page-split");
      c.long_line_warning = holds(value, "long-line");
    } else if (key == "marks") {
      c.marks = value;
    } else if (key == "settings") {
      c.settings = value + "\n";
    } else {
      c.unknown_keys.push_back(key);
    }
  }
  return c;
}

std::vector<Case> fixture_cases() {
  std::vector<Case> cases;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures))
    if (entry.is_directory()) cases.push_back(case_of_folder(entry.path()));
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.folder < b.folder; });
  return cases;
}

class ConvertFixture : public ::testing::TestWithParam<Case> {};

TEST_P(ConvertFixture, GivesTheExpectedCardFiles) {
  const Case& c = GetParam();
  EXPECT_TRUE(c.unknown_keys.empty()) << "unknown keys in options: " << ::testing::PrintToString(c.unknown_keys);
  const std::string fixture = kFixtures + c.folder + "/";
  TempDir dir;
  for (const char* name : {"doc.txt", "job.txt"}) std::filesystem::copy_file(fixture + name, dir / name);
  test::RunOptions options{.cwd = dir.path()};
  std::vector<std::string> files = {"doc.txt", "job.txt", "out.kmx"};
  if (!c.settings.empty()) {
    options.binary = test::copy_binary_to(dir.path());
    test::write_file(dir / "rivuvu.DEF", c.settings);
    files.insert(files.end(), {std::filesystem::path(options.binary).filename().string(), "rivuvu.DEF"});
  }
  const auto r = run_rivuvu({"job.txt"}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "") << "the carriage return goes to a terminal only";
  EXPECT_EQ(test::read_file(dir / "out.kmx"), test::read_file(fixture + "expected.kmx"));
  if (c.with_source) {
    EXPECT_EQ(test::read_file(dir / "out.src"), test::read_file(fixture + "expected.src"));
    files.push_back("out.src");
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(test::list_dir(dir.path()), files) << "no other file, no temporary file";
  EXPECT_TRUE(holds(r.err, "\n\n" + c.marks + "\n")) << r.err;
  EXPECT_EQ(holds(r.err, kPageSplitWarning), c.page_split_warning) << r.err;
  EXPECT_EQ(holds(r.err, kLongLineWarning), c.long_line_warning) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Folders, ConvertFixture, ::testing::ValuesIn(fixture_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.folder; });

// Every folder must be found: an empty list would pass without a test.
TEST(ConvertFixtures, EveryFolderHasTheFilesOfACase) {
  const std::vector<Case> cases = fixture_cases();
  EXPECT_GE(cases.size(), 12u);
  for (const Case& c : cases)
    for (const char* name : {"doc.txt", "job.txt", "expected.kmx"})
      EXPECT_TRUE(std::filesystem::exists(kFixtures + c.folder + "/" + name)) << c.folder << "/" << name;
}

}  // namespace
}  // namespace rivuvu
