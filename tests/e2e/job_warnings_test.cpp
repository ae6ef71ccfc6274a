// Warnings of a run that the job file's author must see: a job that did
// nothing, and which lines a conversion had to cut.
#include <gtest/gtest.h>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::run_rivuvu;
using test::sj;
using test::TempDir;

const std::string kIdle = "注意:ジョブ 1 は何もしませんでした (DOC= も CAT= もありません).\n";

// A job that names no document and runs no merge or deletion is told so at
// its end; the run goes on and ends as before.
TEST(JobWarnings, AJobThatDoesNothingIsToldAtItsEnd) {
  struct Case {
    const char* what;
    std::string job;
    bool idle;
  };
  const std::vector<Case> cases = {
      {"a misspelt key", "@CONFIG\nDCO=notes.txt\nKMX=notes.kmx\n", true},
      {"a misspelt header", "@CONFG\nDOC=notes.txt\n", true},
      {"heading patterns alone", "@TOP\n#\n", true},
      {"a comment alone", "Just a note.\n", false},
      {"a deletion", "@CAT\nDEL=none.kmx\n", false},
      {"a document", "@CONFIG\nDOC=notes.txt\nKMX=notes.kmx\n", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::write_file(dir / "notes.txt", crlf("#top\n"));
    test::write_file(dir / "job.txt", crlf(c.job));
    const auto r = run_rivuvu({"job.txt"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err.ends_with(kIdle + "\nFin.\n"), c.idle) << c.what << "\n" << r.err;
  }
  // The job's number counts the jobs of the file.
  TempDir dir;
  test::write_file(dir / "job.txt", crlf("first\n@NEXT\n@CONFIG\nKMX=x.kmx\n"));
  const auto r = run_rivuvu({"job.txt"}, {.cwd = dir.path()});
  EXPECT_TRUE(r.err.ends_with("注意:ジョブ 2 は何もしませんでした (DOC= も CAT= もありません).\n\nFin.\n")) << r.err;
}

// The long-line warning names the document's first ten long lines, each
// once however many pieces it was cut into, and "…" for more.
TEST(JobWarnings, TheLongLineWarningNamesTheLinesCut) {
  const std::string long_line(200, 'x');
  struct Case {
    std::vector<int> long_lines;  // of a document of 20 lines
    std::string listed;
  };
  const std::vector<Case> cases = {
      {{3}, "(行 3)"},
      {{2, 5, 9}, "(行 2, 5, 9)"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "(行 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20}, "(行 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …)"},
  };
  for (const Case& c : cases) {
    std::string doc;
    for (int line = 1; line <= 20; ++line)
      doc += (std::find(c.long_lines.begin(), c.long_lines.end(), line) != c.long_lines.end() ? long_line : "short") + "\n";
    TempDir dir;
    test::write_file(dir / "doc.txt", crlf(doc));
    test::write_file(dir / "job.txt", crlf("@CONFIG\nDOC=doc.txt\nKMX=out.kmx\n"));
    const auto r = run_rivuvu({"job.txt"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("注意:ＫＭＸ仕様を越えたので自動改行した行があります.\n"
                         "     80行を越えている行をＤＯＣファイルで確認して下さい.\n"
                         "     " + c.listed + "\n"),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace rivuvu
