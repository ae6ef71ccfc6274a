/*
 * Runs read_job on small job files in a temporary folder and checks the job state, the line cursor
 * and the console text it leaves. A read returns 1 when a separator line ended the job and 0 when
 * the file ended, so tests with several jobs call it again with the same run and cursor. The
 * cursor carries the count of consumed lines forward, while the job state starts afresh. Console
 * text piles up, so some tests clear it between jobs.
 */
#include "config/job_reader.h"

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::sj;
using test::TempDir;

// run.console and the handler's captured pointer refer into this object, so a fixture has to stay
// where it was built.
struct JobFileFixture {
  TempDir dir;
  platform::MemoryConsole console;
  Run run;
  JobFileCursor cursor;
  // The @CAT lines the reader handed over, upper-cased and as written.
  std::vector<std::pair<std::string, std::string>> cat_lines;
  CatLineHandler record_cat_line = [this](Run&, std::string line, std::string written) {
    cat_lines.emplace_back(std::move(line), std::move(written));
  };

  int read() { return read_job(run, cursor, record_cat_line); }

  explicit JobFileFixture(const std::string& bytes) {
    test::write_file(dir / "job.txt", bytes);
    run.job_path = dir / "job.txt";
    run.start_dir = dir.path();
    run.console = &console;
  }
};

// The warning about a line of the job file that does nothing, as a console
// without colours shows it.
std::string line_warning(int number, const std::string& text, const std::string& what_utf8,
                         const std::string& hint_utf8 = "") {
  // The quoted text goes in as the caller gives it, while the wording is UTF-8 and is converted
  // here. A hint adds a second line, indented by five blanks and in brackets.
  return sj("注意:ジョブファイルの ") + std::to_string(number) + sj(" 行目 \"") + text + "\" " +
         sj(what_utf8) + "\n" + (hint_utf8.empty() ? "" : "     (" + sj(hint_utf8) + ")\n");
}
const std::string kUnknownHeader = "は知らない見出しなので読み飛ばしました.";
const std::string kTextAfterHeader = "の見出しの後ろは使われません.";
const std::string kUnknownKey = "は知らないキーなので読み飛ばしました.";

std::vector<std::string> pattern_texts(const JobState& job) {
  std::vector<std::string> out;
  for (const auto& p : job.patterns) out.push_back(std::to_string(p.level) + ":" + p.text);
  return out;
}

TEST(JobReader, ReadsSectionsAndCountsEveryLine) {
  JobFileFixture f(crlf(
      "Hello\n"
      "\n"
      ": not shown\n"
      "  @ignored\n"
      " :shown\n"
      "@cutline\n"
      "\n"
      "CUT\n"
      " \t \n"
      "@TOPICS\n"
      "TOP\n"
      "@10\n"
      "\tChapter\n"
      "@ 2\n"
      "  Sec\n"
      "@passline\n"
      "SKIP\n"
      "@NEXT word\n"
      "@COMMENT\n"
      "again\n"
      "@ next\n"
      "second job\n"));
  EXPECT_EQ(f.read(), 1);
  EXPECT_EQ(f.cursor.consumed_lines, 21);
  EXPECT_EQ(f.console.err_text, "Hello\n\n" + line_warning(4, "  @ignored", kUnknownHeader) +
                                    " :shown\n" + line_warning(10, "@TOPICS", kTextAfterHeader) +
                                    line_warning(12, "@10", kTextAfterHeader) +
                                    line_warning(18, "@NEXT word", kUnknownHeader) + "again\n\n");
  EXPECT_EQ(f.run.job.cut_list, (std::vector<std::string>{"CUT", "   "}));
  EXPECT_EQ(pattern_texts(f.run.job), (std::vector<std::string>{"0:TOP", "1: Chapter", "2:  Sec"}));
  EXPECT_EQ(f.run.job.pass_list, std::vector<std::string>{"SKIP"});

  f.console.err_text.clear();
  // These differ from the defaults 999 and 4, so the checks below can tell that the second read
  // reset them.
  f.run.job.empty_line_limit = 5;
  f.run.job.tab_width = 8;
  EXPECT_EQ(f.read(), 0);
  EXPECT_EQ(f.cursor.consumed_lines, 22);
  EXPECT_EQ(f.console.err_text, "second job\n\n");
  EXPECT_TRUE(f.run.job.cut_list.empty());
  EXPECT_TRUE(f.run.job.patterns.empty());
  EXPECT_EQ(f.run.job.empty_line_limit, 999);
  EXPECT_EQ(f.run.job.tab_width, 4);
}

TEST(JobReader, JobSeparatorForms) {
  struct Case {
    std::string line;
    bool separates;
  };
  // Letter case, blanks inside the word and tabs around it make no difference. Further text, an
  // extra letter or a leading colon stops the line from separating, and the read runs on to the
  // end of the file.
  const std::vector<Case> cases = {
      {"@NEXT", true},      {"@next", true},        {"@ N E X T", true},
      {"\t@NEXT\t", true},  {"@NEXT word", false},  {":@NEXT", false},
      {"@NEXTX", false},
  };
  for (const auto& c : cases) {
    JobFileFixture f(crlf("a\n" + c.line + "\nb\n"));
    EXPECT_EQ(f.read(), c.separates ? 1 : 0) << c.line;
  }
}

TEST(JobReader, ConfigHeadersPrintALineFeedAndDropTheirRest) {
  JobFileFixture f(crlf("@CONFIG DOC=X.TXT\n@config\nkmx = out.kmx\n@COMMENT\nback\n"));
  f.run.settings.card_dir = "";
  EXPECT_EQ(f.read(), 0);
  // Both @CONFIG lines print a line feed, the first one ahead of its own warning. DOC=X.TXT is
  // lost with the rest of its header line, so document_path stays unset.
  EXPECT_EQ(f.console.err_text,
            "\n" + line_warning(1, "@CONFIG DOC=X.TXT", kTextAfterHeader) + "\nback\n\n");
  EXPECT_FALSE(f.run.job.document_path);
  EXPECT_EQ(f.run.job.card_path, "OUT.KMX");
}

TEST(JobReader, WarnsAboutLinesThatDoNothingWithTheirLineNumbers) {
  // Line 2 is longer than one read and counts once; the second job goes on
  // counting where the first stopped.
  const std::string long_comment = std::string(1500, 'x');
  JobFileFixture f(crlf("@COMMENT\n" + long_comment + "\n@CONFG\n@CONFIG\tDOC=a.txt\n"
                        "DOCUMENT=a.txt\n\tkmx = out.kmx\ncode=utf8\n \t\n" +
                        sj("見出し") + "\n@ next\n@config\n\nTAB=8\nEMPTY=1\n@1\nplain\n"));
  f.run.settings.card_dir = "";
  EXPECT_EQ(f.read(), 1);
  EXPECT_EQ(f.console.err_text, long_comment + "\n" +
                                    line_warning(3, "@CONFG", kUnknownHeader, "@CONFIG のことですか?") + "\n" +
                                    line_warning(4, "@CONFIG\tDOC=a.txt", kTextAfterHeader) +
                                    line_warning(5, "DOCUMENT=a.txt", kUnknownKey, "DOC= のことですか?") +
                                    line_warning(9, sj("見出し"), kUnknownKey) + "\n");
  EXPECT_EQ(f.run.job.card_path, "OUT.KMX");
  f.console.err_text.clear();
  EXPECT_EQ(f.read(), 0);
  EXPECT_EQ(f.console.err_text, "\n" + line_warning(14, "EMPTY=1", kUnknownKey) + "\n");
}

TEST(JobReader, ACleanJobFileGivesNoWarningAndColoursShowOnlyWhereTheConsoleHasThem) {
  JobFileFixture clean(crlf("@COMMENT\nnote\n@CONFIG\nDOC=a\nKMX=b\nSRC=c\nEMPLINE=1\nDEVIDE=2\n"
                            "ZEL=x\nZERID=y\nTAB=8\nPASS=1-2\nEDIT=z\nJAMP=3-4\nCODE=SJIS\n"
                            ": a comment\n@CUTLINE\n%%\n@TOP\n#\n@2\n##\n@PASSLINE\nskip\n@CAT\n"));
  EXPECT_EQ(clean.read(), 0);
  EXPECT_EQ(clean.console.err_text.find(sj("注意")), std::string::npos) << clean.console.err_text;

  JobFileFixture coloured(crlf("@BOGUS\n"));
  platform::MemoryConsole console({}, true);
  coloured.run.console = &console;
  coloured.read();
  // The colour codes enclose just the opening word. substr cuts that word off the plain warning so
  // that the rest can be compared unchanged.
  EXPECT_EQ(console.err_text, "\x1b[31m" + sj("注意:") + "\x1b[m" +
                                  line_warning(1, "@BOGUS", kUnknownHeader).substr(sj("注意:").size()) +
                                  "\n");
}

// The reader hands each @CAT line over as it reads it, between the lines
// around it, and does nothing else with it.
TEST(JobReader, HandsEachCatLineOverAtTheMomentItIsRead) {
  JobFileFixture f(crlf("@CONFIG\nKMX=first.kmx\n@CAT\n  Cat = a.Kmx >\tB.kmx\n\n:x\ndel=C\n"
                        "@CONFIG\nKMX=last.kmx\n@CAT\nother\n@NEXT\n@CAT\nDEL=later\n"));
  std::vector<std::string> card_paths;
  const CatLineHandler record = [&](rivuvu::Run& run, std::string line, std::string written) {
    card_paths.push_back(run.job.card_path.value_or(""));
    f.record_cat_line(run, std::move(line), std::move(written));
  };
  EXPECT_EQ(read_job(f.run, f.cursor, record), 1);
  using Lines = std::vector<std::pair<std::string, std::string>>;
  // In both strings the tab has become a blank; just the first is upper-cased. The empty line and
  // ":x" are not handed over, and DEL=later belongs to the next job.
  EXPECT_EQ(f.cat_lines, (Lines{{"  CAT = A.KMX > B.KMX", "  Cat = a.Kmx > B.kmx"},
                                {"DEL=C", "del=C"},
                                {"OTHER", "other"}}));
  // Two calls come before the second KMX line and one after it. Holding the lines back until the
  // job's end would give LAST.KMX three times.
  EXPECT_EQ(card_paths, (std::vector<std::string>{"FIRST.KMX", "FIRST.KMX", "LAST.KMX"}));
  EXPECT_EQ(f.run.job.card_path, "LAST.KMX");
  EXPECT_EQ(test::list_dir(f.dir.path()), std::vector<std::string>{"job.txt"});
}

TEST(JobReader, LastLineSeparatorLeavesAnEmptyJob) {
  JobFileFixture f(crlf("@TOP\nA\n@NEXT\n"));
  EXPECT_EQ(f.read(), 1);
  f.console.err_text.clear();
  EXPECT_EQ(f.read(), 0);
  EXPECT_EQ(f.console.err_text, "\n");
  EXPECT_TRUE(f.run.job.patterns.empty());
}

TEST(JobReader, LongLinesArriveInReadsOfAtMost1023Bytes) {
  // A comment line of 1500 bytes is printed whole; a split double-byte
  // character is the console's business.
  std::string long_comment = std::string(1022, 'x') + sj("日") + std::string(476, 'y');
  JobFileFixture f(crlf(long_comment + "\n@NEXT\nz\n"));
  EXPECT_EQ(f.read(), 1);
  // The cursor counts reads, not lines of the file: the comment takes two, of 1023 and 477 bytes,
  // and @NEXT is the third. The first read ends between the two bytes of 日.
  EXPECT_EQ(f.cursor.consumed_lines, 3);
  EXPECT_EQ(f.console.err_text, long_comment + "\n\n");
}

TEST(JobReader, SkipsWhatEarlierJobsConsumedEvenWhenTheFileChanged) {
  JobFileFixture f(crlf("one\n@NEXT\ntwo\n@NEXT\nthree\n"));
  EXPECT_EQ(f.read(), 1);
  EXPECT_EQ(f.read(), 1);
  // The file is rewritten between jobs: the reader counts lines again.
  test::write_file(f.dir / "job.txt", crlf("a\nb\nc\nd\nFOUR\n"));
  f.console.err_text.clear();
  EXPECT_EQ(f.read(), 0);
  // The first two jobs consumed four lines, so a to d are skipped and the third job starts at
  // FOUR.
  EXPECT_EQ(f.console.err_text, "FOUR\n\n");
}

TEST(JobReader, ListLimits) {
  struct Case {
    const char* header;
    int allowed;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"@CUTLINE", 49, "削除文字列数オーバー"},
      {"@PASSLINE", 49, "無視文字列数オーバー"},
      {"@2", 99, "見出し文字列数オーバー"},
  };
  for (const auto& c : cases) {
    std::string lines = std::string(c.header) + "\n";
    // Fills the list exactly to its limit, S0 to S48 for @CUTLINE, so that ONE MORE below is the
    // entry that makes the read fail.
    for (int i = 0; i < c.allowed; ++i) lines += "S" + std::to_string(i) + "\n";
    JobFileFixture ok(crlf(lines));
    EXPECT_EQ(ok.read(), 0) << c.header;

    JobFileFixture over(crlf(lines + "ONE MORE\n"));
    test::expect_fatal(ErrorKind::Else, sj(c.message), [&] { over.read(); }, c.header);
  }
}

TEST(JobReader, MissingJobFileIsFileOpen) {
  JobFileFixture f("");
  f.run.job_path = f.dir / "missing.job";
  test::expect_fatal(ErrorKind::FileOpen, f.dir / "missing.job", [&] { f.read(); });
}

TEST(JobReader, SurvivesAnyBytes) {
  std::string junk;
  // 131 is odd, so 256 steps in a row give each byte value once, and the junk includes zero bytes,
  // line ends and stray halves of double-byte characters.
  for (int i = 0; i < 5000; ++i) junk.push_back(static_cast<char>((i * 131 + 7) % 256));
  junk += std::string(100000, 'q') + std::string("\0@NEXT\r\n", 8) + "@CUTLINE\n\x81";
  JobFileFixture f(junk);
  int jobs = 0;
  // The bound ends the loop if the reader keeps returning 1 without getting further; jobs then
  // reaches 100 and the check below fails.
  while (f.read() == 1 && ++jobs < 100) {
  }
  EXPECT_LT(jobs, 100);
}

// A zero byte reads as 〓 wherever it stands, and the first line that held
// one is told once in a run, however many jobs follow.
TEST(JobReader, ZeroBytesReadAsSubstitutesAndAreToldOnce) {
  using namespace std::string_literals;
  JobFileFixture f(crlf("@COMMENT\nsay\0it\n@CUTLINE\nx\0\n@NEXT\n@COMMENT\nagain\0\n"s));
  EXPECT_EQ(f.read(), 1);
  const std::string substitute = sj("〓");
  EXPECT_EQ(f.run.job.cut_list, std::vector<std::string>{"x" + substitute});
  EXPECT_EQ(f.read(), 0);
  const std::string caution = sj("注意:ジョブファイルに NUL があります (行 2).") + "\n";
  EXPECT_EQ(f.console.err_text, caution + "say" + substitute + "it\n\n" + "again" + substitute + "\n\n");
}

}  // namespace
}  // namespace rivuvu
