// Whole jobs on the memory host: the program's own job loop, as main runs
// it, on files that exist in memory alone. The conversion fixtures are
// checked against the same expected bytes as on the real host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/job_loop.h"
#include "fixture_cases.h"
#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/memory_host.h"
#include "platform/user_config.h"
#include "support.h"

namespace rivuvu {
namespace {

namespace memory = platform::memory_host;
using test::Case;
using test::crlf;

constexpr const char* kWork = "/work";

// The status starts at -1, so a result that was never filled in does not look like the 0 of a
// successful run.
struct JobRun {
  int status = -1;
  std::string err;  // as the console got it: Shift-JIS
};

// The program for `args` in the current directory of the memory host, set
// up as main sets it up.
JobRun run_program_in_memory(const std::vector<std::string>& args) {
  Run run;
  const std::string executable(memory::kExecutable);
  run.settings_path = platform::settings_file_name(executable.c_str());
  run.user_settings_path = platform::user_settings_file_name();
  // The run keeps only a pointer to this console, so the console has to live until
  // run_program_guarded returns.
  platform::HostConsole console;
  run.console = &console;
  JobRun result;
  result.status = run_program_guarded(run, args);
  // The error text is read back from the host after the run, and it holds what was written since
  // the last reset because the tests reset before they run.
  result.err = memory::standard_error();
  return result;
}

// A fresh memory host whose current directory is /work.
void start_in_work_folder() {
  // The reset wipes the files too, so a test calls this before it puts any file in place. The
  // function returns void because the ASSERT macros need that, and a failed one leaves only this
  // function, not the test that called it.
  memory::reset();
  ASSERT_TRUE(memory::put_folder(kWork));
  ASSERT_TRUE(memory::set_current_directory(kWork));
}

std::string in_work(const std::string& name) { return std::string(kWork) + "/" + name; }

class ConvertFixtureInMemory : public ::testing::TestWithParam<Case> {};

TEST_P(ConvertFixtureInMemory, GivesTheExpectedCardFiles) {
  const Case& c = GetParam();
  const std::string fixture = test::fixture_folder() + c.folder + "/";
  start_in_work_folder();
  for (const char* name : {"doc.txt", "job.txt"})
    ASSERT_TRUE(memory::put_file(in_work(name), test::fixture_bytes(fixture + name)));
  if (!c.settings.empty()) {
    // The settings go beside the executable's path, the same path from which run_program_in_memory
    // derives settings_path.
    ASSERT_TRUE(memory::put_file(std::string(memory::kExecutable) + ".DEF", c.settings));
  }

  const JobRun r = run_program_in_memory({"job.txt"});
  // The error text is turned into UTF-8 for the comparison, or passed on as raw bytes if it does
  // not convert. An output file that does not exist counts as empty.
  test::expect_case_outcome(c, {.status = r.status,
                                .out = memory::standard_output(),
                                .err = platform::cp932_to_utf8(r.err).value_or(r.err),
                                .kmx = memory::file_bytes(in_work("out.kmx")).value_or(""),
                                .src = memory::file_bytes(in_work("out.src")).value_or("")});
  std::vector<std::string> files = {"doc.txt", "job.txt", "out.kmx"};
  if (c.with_source) files.push_back("out.src");
  EXPECT_EQ(memory::list_folder(kWork), files) << "no other file, no temporary file";
}

// The folder names become part of the test names, so they have to be unique and made of characters
// that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Folders, ConvertFixtureInMemory, ::testing::ValuesIn(test::fixture_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.folder; });

// The conversion's outputs and the work folder after the job of a fixture
// on `document`.
struct Outputs {
  JobRun run;
  std::string kmx, src;
  std::vector<std::string> files;
};
// Each call starts from a reset host, so the results are copied out before the next call wipes
// them. No settings file is written here.
Outputs convert_in_memory(const std::string& fixture, const std::string& document) {
  start_in_work_folder();
  memory::put_file(in_work("doc.txt"), document);
  memory::put_file(in_work("job.txt"), test::fixture_bytes(fixture + "job.txt"));
  Outputs o;
  o.run = run_program_in_memory({"job.txt"});
  o.kmx = memory::file_bytes(in_work("out.kmx")).value_or("");
  o.src = memory::file_bytes(in_work("out.src")).value_or("");
  o.files = memory::list_folder(kWork);
  return o;
}

TEST(ConvertJobInMemory, AUtf8DocumentGivesTheCardFilesOfItsShiftJisTwin) {
  // Counts the fixtures really compared, because a loop that skipped them all would otherwise
  // pass.
  size_t converted = 0;
  for (const Case& c : test::fixture_cases()) {
    // convert_in_memory writes no settings, so a fixture that depends on them would not run as
    // intended.
    if (!c.settings.empty()) continue;
    const std::string fixture = test::fixture_folder() + c.folder + "/";
    const std::string sjis = test::fixture_bytes(fixture + "doc.txt");
    const std::optional<std::string> utf8 = platform::cp932_to_utf8(sjis);
    // A document that does not convert has no twin, and one whose bytes stay the same, such as
    // plain ASCII, would be compared with itself.
    if (!utf8 || *utf8 == sjis) continue;
    SCOPED_TRACE(c.folder);
    const Outputs twin = convert_in_memory(fixture, sjis);
    const Outputs got = convert_in_memory(fixture, *utf8);
    EXPECT_EQ(got.run.status, twin.run.status) << got.run.err;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both card files in full.
    EXPECT_TRUE(got.kmx == twin.kmx);
    EXPECT_TRUE(got.src == twin.src);
    EXPECT_EQ(got.files, twin.files) << "no copy, no temporary file";
    EXPECT_NE(got.run.err.find(" (UTF-8)\n"), std::string::npos) << got.run.err;
    ++converted;
  }
  EXPECT_GT(converted, 3u);
}

TEST(ConvertJobInMemory, TheToolsRunThroughTheShellAndTheTreeTheEditorWroteIsAppended) {
  start_in_work_folder();
  memory::put_file(in_work("DOC.TXT"), crlf("top\n*one\ntext\n"));
  // The job spells the document "doc.txt" while the host holds DOC.TXT, so the run also depends on
  // names matching in any case.
  memory::put_file(in_work("JOB.TXT"), crlf("@CONFIG\nDOC=doc.txt\nKMX=out.kmx\nSRC=out.src\n@TOP\ntop\n@1\n*\n"));
  memory::put_file(std::string(memory::kUserSettingsFile), "ZERID=compile\nZEL=view\nEDIT=edit\n");
  // The editor plays its part: it writes the tree file that the program
  // then appends to the card file.
  memory::on_shell_command([](const std::string& command) {
    // Only the edit command has an effect. The compile and view commands are merely recorded, so
    // no tool has to exist.
    if (command.starts_with("edit ")) memory::put_file(in_work("TREE.KMX"), "tree line\r\n");
  });
  const JobRun r = run_program_in_memory({"JOB.TXT"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The order counts as well as the text: the source is compiled, the card file viewed, and the
  // tree edited last. The first two commands get full paths, the editor a bare name.
  EXPECT_EQ(memory::shell_commands(),
            (std::vector<std::string>{"compile '/work/out.src'", "view '/work/out.kmx'", "edit 'TREE.KMX'"}));
  const std::string card_file = memory::file_bytes(in_work("out.kmx")).value_or("");
  EXPECT_TRUE(card_file.ends_with("^CE\r\ntree line\r\n")) << card_file;
}

// The merge inputs of tests/fixtures/merge and a job file of @CAT lines.
void put_cat_job(const std::string& cat_lines) {
  // This resets the host, so a test adds its own files and write limits after calling put_cat_job.
  start_in_work_folder();
  const std::string merge = std::string(RIVUVU_FIXTURES) + "/merge/";
  memory::put_file(in_work("A.KMX"), test::fixture_bytes(merge + "A.KMX"));
  memory::put_file(in_work("B.KMX"), test::fixture_bytes(merge + "B.KMX"));
  memory::put_file(in_work("JOB.TXT"), crlf("@CAT\n" + cat_lines));
}

TEST(MergeJobInMemory, MergesTheInputsIntoTheOutputAsTheLineSpellsIt) {
  // The spaces, the tab and the lower case are deliberate. The inputs are found as A.KMX and
  // B.KMX, while the new output keeps the spelling "all.kmx", although the console shows it in
  // capitals.
  put_cat_job(" cat = a.kmx , b.kmx\t> all.kmx\n");
  const JobRun r = run_program_in_memory({"JOB.TXT"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(memory::file_bytes(in_work("all.kmx")),
            test::fixture_bytes(std::string(RIVUVU_FIXTURES) + "/merge/AB_MERGED.KMX"));
  EXPECT_NE(r.err.find("[ ALL.KMX ]\n+ A.KMX        : o\n+ B.KMX        : o\n"), std::string::npos) << r.err;
  // The listing is in byte order, so "all.kmx" follows the names in capitals.
  EXPECT_EQ(memory::list_folder(kWork), (std::vector<std::string>{"A.KMX", "B.KMX", "JOB.TXT", "all.kmx"}));
}

// Lines of every kind, over the memory host's small blocks: the merge whose
// head fits the room kept for it, and one whose head does not.
TEST(MergeJobInMemory, LinesOfEveryKindMergeAsOnTheRealHost) {
  // Both lines run in one job. NONE.KMX is never put in place, and the job must still end with
  // status 0.
  put_cat_job("CAT=M1.KMX,M2.KMX>M12.KMX\nCAT=M1.KMX,NONE.KMX,M3.KMX>M1X3.KMX\n");
  const std::string lines = std::string(RIVUVU_FIXTURES) + "/merge/lines/";
  for (const std::string name : {"M1", "M2", "M3"})
    memory::put_file(in_work(name + ".KMX"), test::fixture_bytes(lines + name + ".in"));
  const JobRun r = run_program_in_memory({"JOB.TXT"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(memory::file_bytes(in_work("M12.KMX")), test::fixture_bytes(lines + "M12.out"));
  EXPECT_EQ(memory::file_bytes(in_work("M1X3.KMX")), test::fixture_bytes(lines + "M1X3.out"));
}

TEST(MergeJobInMemory, AFullDiskLeavesTheEarlierOutputAndNoTemporaryFile) {
  put_cat_job("CAT=A.KMX,B.KMX>ALL.KMX\n");
  memory::put_file(in_work("ALL.KMX"), "earlier\r\n");
  // The limit is set once the inputs and the earlier output are in place, so that it falls on the
  // merge's own writes.
  memory::fail_writes_after(200);
  const JobRun r = run_program_in_memory({"JOB.TXT"});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("ERR:"), std::string::npos) << r.err;
  EXPECT_EQ(memory::file_bytes(in_work("ALL.KMX")), "earlier\r\n");
  EXPECT_EQ(memory::list_folder(kWork), (std::vector<std::string>{"A.KMX", "ALL.KMX", "B.KMX", "JOB.TXT"}));
}

TEST(JobLoopInMemory, TheNextJobWaitsForAKey) {
  start_in_work_folder();
  memory::put_file(in_work("JOB.TXT"), crlf("@CAT\nDEL=X.KMX\n@NEXT\n@CAT\nDEL=Y.KMX\n"));
  memory::put_file(in_work("X.KMX"), "x");
  memory::put_file(in_work("Y.KMX"), "y");
  // The key is queued beforehand because the whole program runs inside one call. The first job
  // deletes X.KMX, "n" then declines the second, and so Y.KMX stays while the status is still 0.
  memory::queue_keys("n");
  const JobRun r = run_program_in_memory({"JOB.TXT"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Continue? ([y]/n) No\n"), std::string::npos) << r.err;
  EXPECT_EQ(memory::list_folder(kWork), (std::vector<std::string>{"JOB.TXT", "Y.KMX"}));
}

}  // namespace
}  // namespace rivuvu
