// CODE= in @CONFIG: how the job's document is read.
#include <gtest/gtest.h>

#include "config/job_reader.h"
#include "config/params.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;

// One Run and one cursor serve all four reads, so a code left over from an earlier job would show.
// The second job names SJIS and then EUC, which is no known code, and ends at Auto: the bad line
// undoes the good one. The fourth read finds nothing after the last @NEXT and gives Auto although
// the third job chose SJIS.
TEST(DocumentCode, IsNamedByCodeAndHoldsForOneJob) {
  test::TempDir dir;
  test::write_file(dir / "job.txt", crlf("@CONFIG\ncode = utf8\n@NEXT\n@CONFIG\nCODE=SJIS\nCODE=EUC\n@NEXT\n"
                                         "@CONFIG\nCODE=SJIS\n@NEXT\n"));
  platform::MemoryConsole console;
  rivuvu::Run run;
  run.job_path = dir / "job.txt";
  run.start_dir = dir.path();
  run.console = &console;
  const std::vector<DocumentCode> expected = {DocumentCode::Utf8, DocumentCode::Auto, DocumentCode::ShiftJis,
                                              DocumentCode::Auto};
  JobFileCursor cursor;
  for (size_t job = 0; job < expected.size(); ++job) {
    // The handler for CAT lines does nothing, as this job file has no @CAT section.
    read_job(run, cursor, [](rivuvu::Run&, std::string, std::string) {});
    EXPECT_EQ(run.job.document_code, expected[job]) << "job " << job + 1;
  }
}

// The spellings people use, as a @CONFIG line's value arrives (upper-cased,
// without blanks); anything else names no code.
TEST(DocumentCode, TakesTheSpellingsPeopleUse) {
  // An unknown name gives nullopt and not Auto, so a caller can tell a mistake from a chosen AUTO.
  // "UTF" and "UTF-16" show that sharing a beginning with a known spelling is not enough.
  const std::vector<std::pair<std::string, std::optional<DocumentCode>>> cases = {
      {"AUTO", DocumentCode::Auto},       {"UTF8", DocumentCode::Utf8},       {"UTF-8", DocumentCode::Utf8},
      {"SJIS", DocumentCode::ShiftJis},   {"SHIFT_JIS", DocumentCode::ShiftJis}, {"SHIFT-JIS", DocumentCode::ShiftJis},
      {"CP932", DocumentCode::ShiftJis},  {"MS932", DocumentCode::ShiftJis},  {"WINDOWS-31J", DocumentCode::ShiftJis},
      {"EUC", std::nullopt},              {"UTF", std::nullopt},              {"", std::nullopt},
      {"UTF-16", std::nullopt},
  };
  for (const auto& [value, code] : cases) EXPECT_EQ(document_code_named(value), code) << value;
}

}  // namespace
}  // namespace rivuvu
