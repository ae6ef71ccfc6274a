/*
 * Checks how the values of a job's configuration lines become line ranges, paths and numbers in
 * the job state. Ranges are parsed directly from a value or through PASS and JAMP lines, and
 * gather in one list of at most five, which passes_over then consults. Config lines are applied
 * one after another to the same run, so a later check can depend on what an earlier line left.
 */
#include "config/params.h"

#include <gtest/gtest.h>

#include "support.h"

namespace rivuvu {
namespace {

using test::TempDir;

std::vector<std::pair<uint32_t, uint32_t>> ranges_of(const std::string& value) {
  JobState job;
  parse_line_ranges(job, value);
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (int i = 0; i < job.range_count; ++i) out.emplace_back(job.ranges[i].first, job.ranges[i].end);
  return out;
}

TEST(LineRanges, ReadAsTheUsersWriteThem) {
  using R = std::vector<std::pair<uint32_t, uint32_t>>;
  struct Case {
    std::string value;
    R ranges;
  };
  // A piece without a hyphen takes its end from the next hyphen, even beyond a comma: in "5,10-20"
  // the 5 gets the end 20. With no hyphen ahead the end is 0. An empty piece between commas starts
  // at 0, but a comma at either edge adds no range. In "5--3" the end is -3, stored unsigned. A
  // sixth range is dropped.
  const std::vector<Case> cases = {
      {"1-10,200-300", {{1, 10}, {200, 300}}},
      {"-5", {{0, 5}}},
      {"10-", {{10, 0}}},
      {"10", {{10, 0}}},
      {"5,10-20", {{5, 20}, {10, 20}}},
      {"10-20,,30-40", {{10, 20}, {0, 40}, {30, 40}}},
      {",10-20", {{10, 20}}},
      {"10-20,", {{10, 20}}},
      {"", {}},
      {"1-2,3-4,5-6,7-8,9-10,11-12", {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}},
      {"5--3", {{5, 4294967293u}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ranges_of(c.value), c.ranges) << c.value;
}

TEST(LineRanges, DecideWhichLinesArePassedOver) {
  JobState job;
  parse_line_ranges(job, "1-10,200-300");
  EXPECT_TRUE(job.passes_over(1));
  EXPECT_TRUE(job.passes_over(9));
  EXPECT_FALSE(job.passes_over(10));
  EXPECT_TRUE(job.passes_over(299));
  EXPECT_FALSE(job.passes_over(300));
  // A further line adds its ranges after these, up to five in all.
  parse_line_ranges(job, "400-401,500-501,600-601,700-701");
  // Two slots were taken already, so three of the four new ranges fit and 700-701 is dropped.
  EXPECT_EQ(job.range_count, 5);
  EXPECT_TRUE(job.passes_over(600));
  EXPECT_FALSE(job.passes_over(700));
}

struct ConfigFixture {
  TempDir dir;
  platform::MemoryConsole console;
  Run run;
  ConfigFixture() {
    run.start_dir = dir.path();
    run.console = &console;
    run.settings.document_dir = "/DOCS/";
    run.settings.card_dir = "A:\\CARDS\\";
    run.settings.source_dir = "SRC/";
  }
  void apply(std::string line) { apply_config_line(run, line); }
};

TEST(ConfigLines, SetPathsAndNumbers) {
  ConfigFixture f;
  f.apply("DOC=MANUAL.DOC");
  EXPECT_EQ(f.run.job.document_path, "/DOCS/MANUAL.DOC");
  test::write_file(f.dir / "manual.doc", "x");
  f.apply("DOC = MAN UAL.DOC");
  // The blanks in the name are dropped, and a document found in the start folder wins over
  // document_dir. The file on disk is in lower case, yet the path keeps the upper-case name.
  EXPECT_EQ(f.run.job.document_path, f.dir.path() + test::kSep + "MANUAL.DOC");
  f.apply("KMX=MANUAL.KMX");
  EXPECT_EQ(f.run.job.card_path, "A:\\CARDS\\MANUAL.KMX");
  EXPECT_FALSE(f.run.job.source_path);
  f.apply("SRC=M.SRC");
  EXPECT_EQ(f.run.job.source_path, "SRC/M.SRC");
  // An absolute output name stands as it is, whatever folder the settings
  // put in front of names.
  f.apply("KMX=B:\\OUT.KMX");
  EXPECT_EQ(f.run.job.card_path, "B:\\OUT.KMX");
  f.apply("KMX=/ABS/OUT.KMX");
  EXPECT_EQ(f.run.job.card_path, "/ABS/OUT.KMX");
  f.apply("SRC=\\ABS\\OUT.SRC");
  EXPECT_EQ(f.run.job.source_path, "\\ABS\\OUT.SRC");

  struct Num {
    std::string line;
    int16_t JobState::*field;
    int16_t value;
  };
  // The order matters, because the lines share one job: EMPLIN is no known key, so its row expects
  // the -1 set just before. 70000 wraps to 16 bits as 70000 - 65536 = 4464, and a value without
  // digits gives 0.
  const std::vector<Num> numbers = {
      {"EMPLINE=2", &JobState::empty_line_limit, 2},
      {"EMPLINE=X", &JobState::empty_line_limit, 0},
      {"EMPLINE=70000", &JobState::empty_line_limit, 4464},
      {"EMPLINE=-1", &JobState::empty_line_limit, -1},
      {"EMPLIN=5", &JobState::empty_line_limit, -1},
      {"TAB=8", &JobState::tab_width, 8},
      {"TAB=", &JobState::tab_width, 0},
      {"DEVIDE=3", &JobState::division, 3},
  };
  for (const auto& n : numbers) {
    f.apply(n.line);
    EXPECT_EQ(f.run.job.*n.field, n.value) << n.line;
  }
}

TEST(ConfigLines, ToolKeysAndUnknownKeysChangeNothing) {
  ConfigFixture f;
  f.run.settings.compiler_command = "zc ";
  f.apply("ZERID=ANY.EXE");
  f.apply("ZEL=X");
  f.apply("EDIT=Y");
  f.apply("");
  f.apply("NOKEY=1");
  EXPECT_EQ(f.run.settings.compiler_command, "zc ");
  EXPECT_FALSE(f.run.job.document_path);
  f.apply("PASS=1 - 10");
  f.apply("JAMP=20-30");
  // PASS and JAMP add to the same list, so the range from JAMP lands in slot 1.
  EXPECT_EQ(f.run.job.range_count, 2);
  EXPECT_EQ(f.run.job.ranges[1].first, 20u);
}

}  // namespace
}  // namespace rivuvu
