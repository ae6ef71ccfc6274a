// CODE= in @CONFIG: how the job's document is read.
#include <gtest/gtest.h>

#include "config/job_reader.h"
#include "config/params.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;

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
    read_job(run, cursor, [](rivuvu::Run&, std::string, std::string) {});
    EXPECT_EQ(run.job.document_code, expected[job]) << "job " << job + 1;
  }
  EXPECT_EQ(document_code_named("AUTO"), DocumentCode::Auto);
  EXPECT_EQ(document_code_named("UTF-8"), std::nullopt);
}

}  // namespace
}  // namespace rivuvu
