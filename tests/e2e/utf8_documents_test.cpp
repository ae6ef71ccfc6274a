// Documents and job files written in UTF-8, converted by the real program:
// the card file is the one that the same text in Shift-JIS gives, byte for
// byte, and the console says what was read and what was replaced.
#include <gtest/gtest.h>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::run_rivuvu;
using test::sj;
using test::TempDir;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kSub = "\x81\xAC";  // 〓 in Shift-JIS

// As the console shows them under LC_ALL=C (UTF-8).
std::string substitution_warning(const std::string& subject, int count, int line) {
  return "\n注意:" + subject + "CP932 にない文字を 〓 にしました (" + std::to_string(count) +
         " 文字, 最初は行 " + std::to_string(line) + ").\n";
}
std::string non_sjis_warning(int line) {
  return "\n注意:DOC ファイルに Shift-JIS でない文字があります (行 " + std::to_string(line) + ").\n";
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string job_file(const std::string& code_line) {
  return crlf("@CONFIG\nDOC=doc.txt\nKMX=out.kmx\nSRC=out.src\n" + code_line + "@TOP\n■\n@1\n・\n");
}

struct Conversion {
  test::RunResult run;
  std::string cards, source;
  std::vector<std::string> files;
};

Conversion convert(const std::string& document, const std::string& job) {
  TempDir dir;
  test::write_file(dir / "doc.txt", document);
  test::write_file(dir / "job.txt", job);
  Conversion c;
  c.run = run_rivuvu({"job.txt"}, {.cwd = dir.path()});
  c.cards = test::read_file(dir / "OUT.KMX");
  c.source = test::read_file(dir / "OUT.SRC");
  c.files = test::list_dir(dir.path());
  return c;
}

// A document with cards and a menu, long lines cut at 79 bytes and a line
// longer than one read, so that a transcoding that moved a byte shows.
const std::string kText =
    "前書き\tタブ ｶﾀｶﾅ\n"
    "■1. はじめに\n" +
    [] {
      std::string s;
      for (int i = 0; i < 80; ++i) s += "長い行の日本語";
      return s;
    }() +
    "\n・節\n\n\n本文 №① ～\n■2. おわりに\n最後の行";

TEST(Utf8Documents, GiveTheCardFileOfTheirShiftJisTwin) {
  struct Case {
    const char* what;
    std::string document;  // as written to disk
    std::string twin;      // the Shift-JIS document whose card file it must give
    std::string code_line = "";
    bool utf8 = true;      // the source line says (UTF-8)
    std::string warning = "";
  };
  const std::string text = crlf(kText);
  const std::vector<Case> cases = {
      {"UTF-8", text, sj(text)},
      {"UTF-8 with a byte order mark", kBom + text, sj(text)},
      {"UTF-8 named by CODE=", text, sj(text), "CODE=UTF8\n"},
      {"LF line ends", kText, sj(kText)},
      {"ASCII alone is the same either way", crlf("plain\ntext\n"), crlf("plain\ntext\n"), "", false},
      {"characters outside CP932", crlf("■a\nb\n😀 한\n"), crlf(sj("■a\nb\n") + kSub + " " + kSub + "\n"), "",
       true, substitution_warning("", 2, 3)},
      {"invalid UTF-8 under CODE=UTF8", crlf("■a\nb\xFF\xE6\x97z\n"), crlf(sj("■a\nb") + kSub + kSub + kSub + "z\n"),
       "CODE=utf8\n", true, substitution_warning("", 3, 2)},
      {"Shift-JIS", sj(text), sj(text), "", false},
      {"Shift-JIS named by CODE=", sj(text), sj(text), "CODE=SJIS\n", false},
      {"an unknown CODE= value is AUTO", text, sj(text), "CODE=EUC\n"},
      // ﾃｽ (C3 BD) is also ý in UTF-8, which CP932 has not.
      {"Shift-JIS that is UTF-8 by accident", crlf("OK\n\xC3\xBD\n"), crlf("OK\n" + kSub + "\n"), "", true,
       substitution_warning("", 1, 2)},
      {"the same under CODE=SJIS", crlf("OK\n\xC3\xBD\n"), crlf("OK\n\xC3\xBD\n"), "CODE=SJIS\n", false},
      {"neither UTF-8 nor Shift-JIS", sj(crlf("■a\ncaf")) + "\xE9\r\n", sj(crlf("■a\ncaf")) + "\xE9\r\n", "",
       false, non_sjis_warning(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Conversion twin = convert(c.twin, job_file("CODE=SJIS\n"));
    ASSERT_EQ(twin.run.status, 0) << twin.run.err;
    const Conversion got = convert(c.document, job_file(c.code_line));
    ASSERT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_TRUE(got.cards == twin.cards);
    EXPECT_TRUE(got.source == twin.source);
    EXPECT_EQ(got.files, twin.files) << "no copy is left";
    EXPECT_EQ(holds(got.run.err, test::kSep + "DOC.TXT (UTF-8)\n変換先: OUT.KMX\n"), c.utf8) << got.run.err;
    // The warning comes after the card writer's, before the tools' line feed.
    const std::string end = c.warning + "\n\nFin.\n";
    EXPECT_EQ(got.run.err.substr(got.run.err.size() - std::min(got.run.err.size(), end.size())), end)
        << got.run.err;
    EXPECT_FALSE(holds(got.run.err, "注意:DOC") && c.warning.empty()) << got.run.err;
  }
}

TEST(Utf8JobFiles, ActAsTheirShiftJisTwin) {
  // Two jobs, so that the second is read from where the first stopped.
  const std::string job =
      "ジョブの説明: 日本語の注釈\n"
      "@CONFIG\nDOC=doc.txt\nKMX=out.kmx\n@CUTLINE\n※削除\n@TOP\n【\n@1\n■\n@PASSLINE\n■注\n"
      "@NEXT\n二つ目のジョブ\n@CONFIG\nDOC=doc.txt\nKMX=two.kmx\n@TOP\n■\n";
  const std::string document = sj(crlf("【表紙】\n※削除する行\n■1. 章\n■注 見出しではない\n本文\n■2. 章\n"));
  struct Case {
    const char* what;
    std::string utf8_job;
    std::string twin;
    std::string warning = "";
  };
  const std::vector<Case> cases = {
      {"UTF-8", crlf(job), sj(crlf(job))},
      {"with a byte order mark", kBom + crlf(job), sj(crlf(job))},
      {"a character outside CP932 in a comment", crlf("x\n😀 " + job), sj(crlf("x\n")) + kSub + sj(crlf(" " + job)),
       substitution_warning("ジョブファイルの ", 1, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir twin_dir, dir;
    for (const TempDir* d : {&twin_dir, &dir}) test::write_file(*d / "doc.txt", document);
    test::write_file(twin_dir / "job.txt", c.twin);
    test::write_file(dir / "job.txt", c.utf8_job);
    const auto twin = run_rivuvu({"job.txt"}, {.cwd = twin_dir.path()});
    const auto got = run_rivuvu({"job.txt"}, {.cwd = dir.path()});
    ASSERT_EQ(got.status, 0) << got.err;
    ASSERT_EQ(twin.status, 0) << twin.err;
    for (const char* out : {"out.kmx", "two.kmx"})
      EXPECT_TRUE(test::read_file(dir / out) == test::read_file(twin_dir / out)) << out;
    EXPECT_TRUE(test::read_file(dir / "out.kmx").find(sj("^LC")) != std::string::npos) << "the patterns matched";
    EXPECT_EQ(test::list_dir(dir.path()), test::list_dir(twin_dir.path()));
    // The console: the warning after the banner, before the first comment;
    // everything else as for the twin but the folder's name.
    std::string expected = twin.err;
    for (size_t at; (at = expected.find(twin_dir.path())) != std::string::npos;)
      expected.replace(at, twin_dir.path().size(), dir.path());
    const std::string banner_end = "developers\n\n";
    expected.insert(expected.find(banner_end) + banner_end.size(), c.warning);
    EXPECT_EQ(got.err, expected);
    EXPECT_TRUE(holds(got.err, "ジョブの説明: 日本語の注釈\n"));
  }
}

}  // namespace
}  // namespace rivuvu
