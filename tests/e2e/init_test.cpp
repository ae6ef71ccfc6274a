// rivuvu --init: a job file written for a document, from the headings it
// finds. Each document of the table gives the heading cards it must, and
// its card file checks clean with every card reached.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/encoding.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::run_rivuvu;
using test::sj;
using test::TempDir;

// The first text line of every card of a card file (its heading; the
// document's first line for card 000), as UTF-8.
std::vector<std::string> card_headings(const std::string& card_file) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = card_file.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(card_file.substr(start, end - start));
  std::vector<std::string> headings;
  for (size_t i = 0; i + 2 < lines.size(); ++i)
    if (lines[i].starts_with("^CS")) headings.push_back(platform::cp932_to_utf8(lines[i + 2]).value_or("?"));
  return headings;
}

struct Document {
  const char* what;
  std::string text;                   // UTF-8, written as Shift-JIS with CR LF
  std::vector<std::string> headings;  // of the cards, card 000 first
};

const std::vector<Document>& documents() {
  static const std::vector<Document> docs = {
      {"dotted numbers",
       "製品の手引き\n\n1. はじめに\n本文。\n\n1.1 目的\n本文。\n\n1.2 範囲\n本文。\n\n"
       "2. 使い方\n本文。\n\n2.1 起動\n本文。\n\n2.1.1 画面\n本文。\n\n2.1.2 終了\n本文。\n",
       {"製品の手引き", "1. はじめに", "1.1 目的", "1.2 範囲", "2. 使い方", "2.1 起動", "2.1.1 画面", "2.1.2 終了"}},
      {"full-width numbers with a final dot",
       "手引き\n\n１．はじめに\n本文。\n\n１．１．目的\n本文。\n\n２．使い方\n本文。\n\n２．１．起動\n本文。\n",
       {"手引き", "１．はじめに", "１．１．目的", "２．使い方", "２．１．起動"}},
      {"chapters and sections in kanji",
       "規程\n\n第一章 総則\n本文。\n\n第一節 目的\n本文。\n\n第二節 定義\n本文。\n\n"
       "第二章 手続\n本文。\n\n第一節 申請\n本文。\n",
       {"規程", "第一章 総則", "第一節 目的", "第二節 定義", "第二章 手続", "第一節 申請"}},
      {"chapters in digits over dotted sections",
       "手引き\n\n第1章 はじめに\n本文。\n\n1.1 目的\n本文。\n\n第2章 使い方\n本文。\n\n2.1 起動\n本文。\n\n"
       "2.2 終了\n本文。\n",
       {"手引き", "第1章 はじめに", "1.1 目的", "第2章 使い方", "2.1 起動", "2.2 終了"}},
      {"marks, the second indented",
       "覚え書き\n\n■概要\n本文。\n  ◆目的\n本文。\n  ◆範囲\n本文。\n■使い方\n本文。\n  ◆起動\n本文。\n",
       {"覚え書き", "■概要", "  ◆目的", "  ◆範囲", "■使い方", "  ◆起動"}},
      {"brackets over parenthesized numbers, with a list in the text",
       "案内\n\n【概要】\n本文。\n\n(1) 目的\n次の三つです。\n・速い\n・安い\n・うまい\n\n(2) 範囲\n本文。\n\n"
       "【使い方】\n本文。\n\n(1) 起動\n50 個の部品を使います。\n",
       {"案内", "【概要】", "(1) 目的", "(2) 範囲", "【使い方】", "(1) 起動"}},
      {"a table of contents in another style",
       "手引き\n\n目次\n1. はじめに\n2. 使い方\n3. 付録\n\n第1章 はじめに\n本文。\n\n第2章 使い方\n本文。\n\n"
       "第3章 付録\n本文。\n",
       {"手引き", "第1章 はじめに", "第2章 使い方", "第3章 付録"}},
      {"a table of contents in the headings' own style",
       "手引き\n\n目次\n1. はじめに\n2. 使い方\n3. 付録\n\n1. はじめに\n本文。\n\n2. 使い方\n本文。\n\n"
       "3. 付録\n本文。\n",
       {"手引き", "1. はじめに", "2. 使い方", "3. 付録"}},
      {"no heading at all", "ただの文章です。\n見出しはありません。\n1. と書いた行が一つだけあります。\n",
       {"ただの文章です。"}},
  };
  return docs;
}

struct Converted {
  test::RunResult init, convert, check;
  std::string job, cards;
};

Converted init_and_convert(const TempDir& dir, const std::string& document_bytes) {
  test::write_file(dir / "doc.txt", document_bytes);
  Converted c;
  c.init = run_rivuvu({"--init", "doc.txt"}, {.cwd = dir.path()});
  c.job = test::read_file(dir / "doc.job");
  c.convert = run_rivuvu({"doc.job"}, {.cwd = dir.path()});
  c.cards = test::read_file(dir / "doc.kmx");
  c.check = run_rivuvu({"--check", "doc.kmx"}, {.cwd = dir.path()});
  return c;
}

TEST(Init, EachNumberingStyleGivesItsHeadingCardsAndChecksClean) {
  for (const Document& d : documents()) {
    TempDir dir;
    const Converted c = init_and_convert(dir, crlf(sj(d.text)));
    EXPECT_EQ(c.init.status, 0) << d.what << "\n" << c.init.err;
    EXPECT_EQ(c.convert.status, 0) << d.what << "\n" << c.convert.err;
    EXPECT_EQ(card_headings(c.cards), d.headings) << d.what << "\n" << platform::cp932_to_utf8(c.job).value_or("");
    EXPECT_EQ(c.check.out, "doc.kmx: " + std::to_string(d.headings.size()) + " cards, 0 errors, 0 warnings\n")
        << d.what;
    // The job's warnings would be the user's to mend.
    EXPECT_EQ(c.convert.err.find("注意"), std::string::npos) << d.what << "\n" << c.convert.err;
  }
}

// The job file as a whole: a comment of what was found and how to change
// it, the @CONFIG lines beside the document, the wildcard, the levels.
TEST(Init, WritesTheWholeJobFileAndSaysWhatItFound) {
  TempDir dir;
  const Converted c = init_and_convert(dir, crlf(sj(documents()[0].text)));
  const std::string summary =
      "doc.txt: 見出しの段を 3 つ見つけました.\n"
      "  @TOP  \"製品の手引き\" 行 1\n"
      "  @1    \"#.\"           2 個, 最初は行 3: 1. はじめに\n"
      "  @2    \"#.#\"          3 個, 最初は行 6: 1.1 目的\n"
      "  @3    \"#.#.#\"        2 個, 最初は行 18: 2.1.1 画面\n"
      "カード: 見出しのカード 8 枚, 番号は 000 から 007 まで (続きのページを含む).\n";
  std::string commented;
  for (size_t start = 0, end; (end = summary.find('\n', start)) != std::string::npos; start = end + 1)
    commented += ": " + summary.substr(start, end - start) + "\n";
  EXPECT_EQ(c.job, crlf(sj(": rivuvu --init が doc.txt から作ったジョブファイルです.\n" + commented +
                           ":\n"
                           ": 変え方:\n"
                           ":   # は数字の並び (1, 12, １２) を表します (DIGIT=#). 一つの行は,\n"
                           ":   一番長く合う見出しの文字列の段になります (節の順には関係ありません).\n"
                           ":   段を変えるには, 見出しの文字列を @1 から @4 の別の節へ移します.\n"
                           ":   見出しにしない行は, その行の始まりを @PASSLINE に書きます.\n"
                           ":   カードに書かない行は, その行の始まりを @CUTLINE に書きます.\n"
                           "@COMMENT\n"
                           "このジョブは doc.txt をカードファイル doc.kmx にします.\n"
                           "@CONFIG\n"
                           "DOC=doc.txt\n"
                           "KMX=doc.kmx\n"
                           "SRC=doc.src\n"
                           "DIGIT=#\n"
                           "@TOP\n"
                           "製品の手引き\n"
                           "@1\n"
                           "#.\n"
                           "@2\n"
                           "#.#\n"
                           "@3\n"
                           "#.#.#\n")));
  EXPECT_EQ(c.init.err, summary + "doc.job を書きました. 変換するには: rivuvu doc.job\n");
  EXPECT_EQ(c.init.out, "");
  EXPECT_TRUE(test::file_exists(dir / "doc.src"));
}

// A table of contents that names the headings in another style goes to
// @PASSLINE line by line; one in the headings' own style cannot be told
// from them by its text and is passed over by its lines instead.
TEST(Init, KeepsATableOfContentsFromBecomingHeadings) {
  TempDir other;
  const Converted by_text = init_and_convert(other, crlf(sj(documents()[6].text)));
  EXPECT_NE(by_text.job.find(crlf(sj("@PASSLINE\n1. はじめに\n2. 使い方\n3. 付録\n"))), std::string::npos)
      << platform::cp932_to_utf8(by_text.job).value_or("");
  EXPECT_NE(by_text.init.err.find("目次 (行 4-6) の 3 行は @PASSLINE で見出しにしません.\n"), std::string::npos)
      << by_text.init.err;
  // The contents stay in the top card.
  EXPECT_NE(by_text.cards.find(crlf(sj("目次\n1. はじめに\n"))), std::string::npos);

  TempDir own;
  const Converted by_lines = init_and_convert(own, crlf(sj(documents()[7].text)));
  EXPECT_NE(by_lines.job.find("PASS=4-7\r\n"), std::string::npos) << platform::cp932_to_utf8(by_lines.job).value_or("");
  EXPECT_EQ(by_lines.job.find("\r\n@PASSLINE\r\n"), std::string::npos);
}

// A UTF-8 document gets CODE=UTF8 and a job file in UTF-8 too.
TEST(Init, AUtf8DocumentGetsAUtf8JobFile) {
  TempDir dir;
  const Converted c = init_and_convert(dir, crlf(documents()[0].text));
  EXPECT_EQ(c.init.status, 0) << c.init.err;
  EXPECT_NE(c.job.find("CODE=UTF8\r\n"), std::string::npos);
  EXPECT_NE(c.job.find("@TOP\r\n製品の手引き\r\n"), std::string::npos) << c.job;
  EXPECT_EQ(card_headings(c.cards), documents()[0].headings);
  EXPECT_EQ(c.check.status, 0) << c.check.out;
}

TEST(Init, TheJobFileIsNamedAsAskedAndNeverReplacesAFile) {
  TempDir dir;
  test::write_file(dir / "Notes.TXT", crlf(sj("題\n\n1. 一\n本文\n\n2. 二\n本文\n")));
  auto named = run_rivuvu({"--init", "Notes.TXT", "my.job"}, {.cwd = dir.path()});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(test::read_file(dir / "my.job").find("KMX=Notes.kmx\r\nSRC=Notes.src\r\n"), std::string::npos);
  // Upper-case names get upper-case extensions.
  test::write_file(dir / "MEMO.TXT", crlf("x\n"));
  EXPECT_EQ(run_rivuvu({"--init", "MEMO.TXT"}, {.cwd = dir.path()}).status, 0);
  EXPECT_NE(test::read_file(dir / "MEMO.JOB").find("KMX=MEMO.KMX\r\n"), std::string::npos);

  const std::string before = test::read_file(dir / "my.job");
  auto again = run_rivuvu({"--init", "Notes.TXT", "my.job"}, {.cwd = dir.path()});
  EXPECT_EQ(again.status, 4);
  EXPECT_TRUE(test::ends_with_error_and_reason(again.err, "ERR:FileOpen my.job\n", EEXIST)) << again.err;
  EXPECT_EQ(test::read_file(dir / "my.job"), before);
}

// Documents that give no job: a clear message, a status that is not 0,
// and no job file.
TEST(Init, DocumentsThatGiveNoJobAreTold) {
  TempDir dir;
  test::write_file(dir / "empty.txt", "");
  test::write_file(dir / "blank.txt", crlf("  \n\n\t\n"));
  test::write_file(dir / "binary.bin", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10) + "text");
  ::mkdir((dir / "folder").c_str(), 0755);
  struct Case {
    const char* document;
    int status;
    std::string error_line;
    int reason = 0;  // the host's reason after the error line, or the note as it stands
    std::string note;
  };
  const std::vector<Case> cases = {
      {"empty.txt", 3, "ERR:Else 空の文書です\n", 0, "     (empty.txt には空白と空行しかありません)\n"},
      {"blank.txt", 3, "ERR:Else 空の文書です\n", 0, "     (blank.txt には空白と空行しかありません)\n"},
      {"binary.bin", 3, "ERR:Else テキストの文書ではありません\n", 0,
       "     (binary.bin の始めにゼロのバイトがあります)\n"},
      {"missing.txt", 4, "ERR:FileOpen missing.txt\n", ENOENT, ""},
      {"folder", 4, "ERR:FileOpen folder\n", EISDIR, ""},
      {"with blank.txt", 3, "ERR:Else 空白のある名前はジョブファイルの DOC= に書けません\n", 0,
       "     (with blank.txt)\n"},
  };
  for (const Case& c : cases) {
    const auto r = run_rivuvu({"--init", c.document, "out.job"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, c.status) << c.document;
    if (c.reason)
      EXPECT_TRUE(test::ends_with_error_and_reason(r.err, c.error_line, c.reason)) << r.err;
    else
      EXPECT_EQ(r.err, c.error_line + c.note) << c.document;
    EXPECT_FALSE(test::file_exists(dir / "out.job")) << c.document;
  }
}

// What does not fit is left out, deepest first, and the summary says so:
// a fifth numbered level (there are four below @TOP), and a level whose
// headings would give more cards than a card file holds.
TEST(Init, LeavesOutTheLevelsThatDoNotFitAndSaysSo) {
  TempDir deep;
  const Converted five = init_and_convert(
      deep, crlf("Deep\n\n1. a\nx\n\n1.1 b\nx\n\n1.1.1 c\nx\n\n1.1.1.1 d\nx\n\n1.1.1.1.1 e\nx\n\n"
                 "1.1.1.1.2 f\nx\n\n2. g\nx\n\n2.1 h\nx\n\n2.1.1 i\nx\n\n2.1.1.1 j\nx\n"));
  EXPECT_NE(five.init.err.find("@4 より深い見出しの型 \"1.1.1.1.1\" (2 個) は見出しにしませんでした.\n"),
            std::string::npos)
      << five.init.err;
  // Its lines stay text, not headings of the shorter pattern.
  EXPECT_NE(five.job.find("@PASSLINE\r\n#.#.#.#.#\r\n"), std::string::npos) << five.job;
  EXPECT_EQ(card_headings(five.cards).size(), 9u);
  EXPECT_EQ(five.check.status, 0) << five.check.out;

  std::string many = "Many\n\n";
  for (int chapter = 1; chapter <= 10; ++chapter) {
    many += std::to_string(chapter) + ". chapter\nx\n\n";
    for (int section = 1; section <= 110; ++section)
      many += std::to_string(chapter) + "." + std::to_string(section) + " section\nx\n\n";
  }
  TempDir wide;
  const Converted cards = init_and_convert(wide, crlf(many));
  EXPECT_EQ(cards.init.status, 0) << cards.init.err;
  EXPECT_NE(cards.init.err.find("カードが 1000 枚を越えるので @2 \"1.1\" (1100 個) は見出しにしませんでした.\n"),
            std::string::npos)
      << cards.init.err;
  // The sections stay text: @PASSLINE holds their pattern.
  EXPECT_NE(cards.job.find("@1\r\n#.\r\n@PASSLINE\r\n#.#\r\n"), std::string::npos) << cards.job;
  EXPECT_EQ(card_headings(cards.cards).size(), 11u);
  EXPECT_EQ(cards.check.status, 0) << cards.check.out;
}

// A real document nobody here wrote (tests/fixtures/faq): its table of
// contents at the top, chapters 第N章, sections N.M., subsections N.M.K.
// and two of N.M.K.L.; the careful job written by hand finds 16, 112 and
// 36 (with the deepest two among the subsections).
TEST(Init, TheDebianFaqGivesItsChaptersSectionsAndSubsections) {
  TempDir dir;
  std::filesystem::copy_file(std::string(RIVUVU_FIXTURES) + "/faq/debian-faq.ja.txt", dir / "faq.txt");
  const auto init = run_rivuvu({"--init", "faq.txt"}, {.cwd = dir.path()});
  ASSERT_EQ(init.status, 0) << init.err;
  for (const char* found : {"faq.txt: 見出しの段を 4 つ見つけました.\n", "  @1    \"第#章\"        16 個, 最初は行 289",
                            "  @2    \"#.#.\"         112 個, 最初は行 291", "  @3    \"#.#.#.\"       34 個, 最初は行 705",
                            "  @4    \"#.#.#.#.\"     2 個, 最初は行 2824", "目次 (行 42-287) の 16 行は @PASSLINE"})
    EXPECT_NE(init.err.find(found), std::string::npos) << found << "\n" << init.err;
  const auto convert = run_rivuvu({"faq.job"}, {.cwd = dir.path()});
  EXPECT_EQ(convert.status, 0) << convert.err;
  const auto check = run_rivuvu({"--check", "faq.kmx"}, {.cwd = dir.path()});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("faq.kmx: 169 cards, 0 errors"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("reached by no chain"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace rivuvu
