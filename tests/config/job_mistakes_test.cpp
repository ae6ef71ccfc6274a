// Mistakes in job files and what the reader tells of each: the warning with
// the job-file line, then a hint on a line of its own. The job goes on.
#include <gtest/gtest.h>

#include "config/job_reader.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::sj;

struct Mistake {
  const char* what;
  std::string job;      // the job file, UTF-8 (written as Shift-JIS)
  std::string warning;  // what follows "注意:ジョブファイルの 3 行目 "LINE" "
  std::string hint;     // the hint line's text; empty for none
};

std::string told(const std::string& line, const Mistake& m) {
  std::string text = sj("注意:ジョブファイルの 3 行目 \"" + line + "\" " + m.warning) + "\n";
  if (!m.hint.empty()) text += "     (" + sj(m.hint) + ")\n";
  return text;
}

// A job file (its bytes as they stand) in a folder of its own, read with a
// console of its own.
struct JobUnderTest {
  explicit JobUnderTest(const std::string& bytes) {
    test::write_file(dir / "job.txt", bytes);
    run.job_path = dir / "job.txt";
    run.start_dir = dir.path();
    run.console = &console;
  }
  // Reads the next job of the file; its result.
  int read(const CatLineHandler& on_cat = [](rivuvu::Run&, std::string, std::string) {}) {
    return read_job(run, cursor, on_cat);
  }

  test::TempDir dir;
  platform::MemoryConsole console;
  rivuvu::Run run;
  JobFileCursor cursor;
};

TEST(JobMistakes, EachIsToldWithItsLineAndAHint) {
  const std::string codes = "使える値: AUTO, UTF8, UTF-8, SJIS, SHIFT_JIS, SHIFT-JIS, CP932, MS932, WINDOWS-31J, SHIFTJIS";
  const std::string wildcards = "数字の印にできる文字: ! \" # $ % & ' * + / ; < = > ?";
  const std::vector<Mistake> cases = {
      {"a key spelt with two letters swapped", "DCO=notes.txt", "は知らないキーなので読み飛ばしました.",
       "DOC= のことですか?"},
      {"a key that begins like a known one", "DOCUMENT=notes.txt", "は知らないキーなので読み飛ばしました.",
       "DOC= のことですか?"},
      {"a key with its = forgotten", "KMX notes.kmx", "は知らないキーなので読み飛ばしました.",
       "KMX= のことですか?"},
      {"a key that is far from any", "COLOUR=red", "は知らないキーなので読み飛ばしました.", ""},
      {"a Japanese line", "見出し", "は知らないキーなので読み飛ばしました.", ""},
      {"a code that is almost a known one", "CODE=UFT8", "は知らない文字コードなので AUTO のままです.",
       "UTF8 のことですか? " + codes},
      {"a code that no spelling is near", "CODE=EUC-JP", "は知らない文字コードなので AUTO のままです.", codes},
      {"a tab width other than 4 or 8", "TAB=2", "のタブ幅は 4 でも 8 でもないので 8 として使います.", ""},
      {"a tab width without digits", "TAB=four", "のタブ幅は 4 でも 8 でもないので 8 として使います.", ""},
      {"a wildcard that headings need", "DIGIT=.", "は数字の印にできる文字ではないので読み飛ばしました.", wildcards},
      {"a wildcard that may be a second byte", "DIGIT=@", "は数字の印にできる文字ではないので読み飛ばしました.",
       wildcards},
      {"no wildcard named", "DIGIT=", "は数字の印にできる文字ではないので読み飛ばしました.", wildcards},
      {"two wildcards", "DIGIT=##", "は数字の印にできる文字ではないので読み飛ばしました.", wildcards},
  };
  for (const Mistake& m : cases) {
    JobUnderTest job(crlf(sj("@CONFIG\nKMX=a.kmx\n" + m.job + "\n")));
    EXPECT_EQ(job.read(), 0) << m.what;
    EXPECT_EQ(job.console.err_text, "\n" + told(m.job, m) + "\n") << m.what;
    // The job goes on with what the line could not change.
    EXPECT_EQ(job.run.job.card_path, "A.KMX") << m.what;
    EXPECT_EQ(job.run.job.digit_wildcard, 0) << m.what;
  }
}

TEST(JobMistakes, SectionWordsAndCatKeysNameTheNearestToo) {
  const std::vector<Mistake> cases = {
      {"a section word with a letter left out", "@CONFG", "は知らない見出しなので読み飛ばしました.",
       "@CONFIG のことですか?"},
      {"a section word with a letter too many", "@PASSSLINE", "は知らない見出しなので読み飛ばしました.",
       "@PASSLINE のことですか?"},
      {"a word far from every section", "@INDEX", "は知らない見出しなので読み飛ばしました.", ""},
      {"a merge key misspelt", "CATT=a.kmx>b.kmx", "は知らないキーなので読み飛ばしました.", "CAT= のことですか?"},
      {"a deletion key misspelt", "DELL=a.kmx", "は知らないキーなので読み飛ばしました.", "DEL= のことですか?"},
  };
  for (const Mistake& m : cases) {
    JobUnderTest job(crlf(sj("@COMMENT\n@CAT\n" + m.job + "\n")));
    job.read();
    EXPECT_EQ(job.console.err_text, told(m.job, m) + "\n") << m.what;
    EXPECT_EQ(job.run.job.cat_commands, 0) << m.what;
    EXPECT_TRUE(job.run.job.names_sections) << m.what;
  }
}

// Well-formed lines of every kind give no warning at all, and set what they
// name: the spellings of CODE=, the two tab widths, a wildcard.
TEST(JobMistakes, KnownSpellingsAreNoMistake) {
  JobUnderTest job(crlf("@CONFIG\ncode = utf-8\n@NEXT\n@CONFIG\nCode=Shift_JIS\nTAB=8\nTAB=4\nDIGIT=#\n"
                        "@CAT\nDEL=nothing.kmx\n@NEXT\n@config\nCODE=cp932\nDIGIT = *\n"));
  const JobState& read = job.run.job;
  EXPECT_EQ(job.read(), 1);
  EXPECT_EQ(read.document_code, DocumentCode::Utf8);
  EXPECT_EQ(job.read(), 1);
  EXPECT_EQ(read.document_code, DocumentCode::ShiftJis);
  EXPECT_EQ(read.digit_wildcard, '#');
  EXPECT_EQ(read.cat_commands, 1);
  EXPECT_EQ(job.read(), 0);
  EXPECT_EQ(read.document_code, DocumentCode::ShiftJis);
  EXPECT_EQ(read.digit_wildcard, '*');
  EXPECT_EQ(job.console.err_text.find(sj("注意")), std::string::npos) << job.console.err_text;
}

}  // namespace
}  // namespace rivuvu
