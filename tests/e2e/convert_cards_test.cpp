// Documents converted by the real program, compared byte for byte with the
// card files they must give: one test per folder of tests/fixtures/convert,
// so a new case is a new folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "fixture_cases.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::Case;
using test::run_rivuvu;
using test::TempDir;

class ConvertFixture : public ::testing::TestWithParam<Case> {};

TEST_P(ConvertFixture, GivesTheExpectedCardFiles) {
  const Case& c = GetParam();
  const std::string fixture = test::fixture_folder() + c.folder + "/";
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
  test::expect_case_outcome(c, {.status = r.status, .out = r.out, .err = r.err,
                                .kmx = test::read_file(dir / "out.kmx"), .src = test::read_file(dir / "out.src")});
  if (c.with_source) files.push_back("out.src");
  std::sort(files.begin(), files.end());
  EXPECT_EQ(test::list_dir(dir.path()), files) << "no other file, no temporary file";
}

INSTANTIATE_TEST_SUITE_P(Folders, ConvertFixture, ::testing::ValuesIn(test::fixture_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.folder; });

// Every folder must be found: an empty list would pass without a test.
TEST(ConvertFixtures, EveryFolderHasTheFilesOfACase) {
  const std::vector<Case> cases = test::fixture_cases();
  EXPECT_GE(cases.size(), 12u);
  for (const Case& c : cases)
    for (const char* name : {"doc.txt", "job.txt", "expected.kmx"})
      EXPECT_TRUE(std::filesystem::exists(test::fixture_folder() + c.folder + "/" + name)) << c.folder << "/" << name;
}

}  // namespace
}  // namespace rivuvu
