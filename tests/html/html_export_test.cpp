// The web pages of a card file: what a page holds, where its links lead,
// and what a file that cannot be exported, or a folder that cannot be
// written, gets.
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "card/link_line_cases.h"
#include "html/html_export.h"

#include "base/exit_status.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::sj;
using test::TempDir;

struct Exported {
  int status;
  std::string out, err;
};

Exported export_bytes(const TempDir& dir, const std::string& bytes, const std::string& site = "site") {
  test::write_file(dir / "c.kmx", bytes);
  std::ostringstream out, err;
  const int status = html::export_card_file(dir / "c.kmx", dir / site, out, err);
  return {status, out.str(), err.str()};
}

// Card 000 goes on in card 001, whose menu links the heading card that
// carries 001 too; a text line holds markup and a byte that is no
// Shift-JIS; a popup link leads to its popup code.
const std::string kCards = crlf(sj(
    "#Filename:DOC.TXT\n\n^CS000\n\n【表紙】 & <script>alert(1)</script>\n  字下げ ^LP03 ^LC009消えた^E\n\n"
    " ^LC001<続く>^E\n^CE\n\n^CS001\n ^LC000<戻る>^E\n  ^LC001第1章^E\n^CE\n"
    "^CS001\n\n第1章\n注 ^P03 です\n^CE\n")) ;

TEST(HtmlExport, WritesOnePagePerCardWithItsTextAndLinks) {
  TempDir dir;
  std::string bytes = kCards;
  bytes.insert(bytes.find(sj("です")) + 4, "\xFF");  // not Shift-JIS, on line 18
  const Exported r = export_bytes(dir, bytes);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "4 pages written to " + (dir / "site") + "\n");
  EXPECT_NE(r.err.find("c.kmx:18: warning: bytes that are not Shift-JIS are shown as U+FFFD"), std::string::npos)
      << r.err;
  EXPECT_EQ(test::list_dir(dir / "site"),
            (std::vector<std::string>{"001-2.html", "001.html", "contents.html", "index.html", "style.css"}));
  EXPECT_EQ(test::read_file(dir / "site/index.html"),
            "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>【表紙】 &amp; &lt;script&gt;alert(1)&lt;/script&gt; - DOC.TXT</title>\n"
            "<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n<body>\n"
            "<header>\n<p class=\"doc\">DOC.TXT <span class=\"number\">カード 000</span></p>\n<nav>\n"
            "<a href=\"contents.html\" rel=\"contents\">目次</a>\n<span>上へ</span>\n<span>前へ</span>\n"
            "<a href=\"001.html\" rel=\"next\">次へ</a>\n</nav>\n</header>\n<main>\n<pre>\n\n"
            "【表紙】 &amp; &lt;script&gt;alert(1)&lt;/script&gt;\n"
            "  字下げ <a href=\"001-2.html#p03\">※</a> <span class=\"broken\">消えた</span>\n"
            "\n <a href=\"001.html\">&lt;続く&gt;</a>\n</pre>\n</main>\n</body>\n</html>\n");
  // The continuation card links back, and its menu entry reaches the
  // heading's card, the next card of that number.
  const std::string page1 = test::read_file(dir / "site/001.html");
  EXPECT_NE(page1.find("<pre>\n <a href=\"index.html\">&lt;戻る&gt;</a>\n  <a href=\"001-2.html\">第1章</a>\n</pre>"),
            std::string::npos)
      << page1;
  EXPECT_NE(page1.find("<a href=\"index.html\" rel=\"up\">上へ</a>"), std::string::npos);
  const std::string page2 = test::read_file(dir / "site/001-2.html");
  EXPECT_NE(page2.find("<title>第1章 - DOC.TXT</title>"), std::string::npos) << page2;
  EXPECT_NE(page2.find("注 <span id=\"p03\"></span> です\xEF\xBF\xBD\n"), std::string::npos) << page2;
  EXPECT_NE(page2.find("<a href=\"001.html\" rel=\"up\">上へ</a>"), std::string::npos) << page2;
  // The contents: the top card with its continuation page, the chapter below it.
  const std::string contents = test::read_file(dir / "site/contents.html");
  EXPECT_NE(contents.find("<ul class=\"tree\">\n<li><a href=\"index.html\">【表紙】 &amp; &lt;script&gt;alert(1)"
                          "&lt;/script&gt;</a><span class=\"pages\"><a href=\"001.html\">001</a></span>\n<ul>\n"
                          "<li><a href=\"001-2.html\">第1章</a></li>\n</ul>\n</li>\n</ul>"),
            std::string::npos)
      << contents;
  for (const std::string& name : test::list_dir(dir / "site"))
    EXPECT_EQ(test::read_file(dir / ("site/" + name)).find("<script"), std::string::npos) << name;
}

// The top card's menu runs into its continuation card, which takes the
// number of the first chapter: every menu link leads to the card that its
// heading opened, "<続く>" and "<戻る>" to the next and the previous card.
TEST(HtmlExport, LinksLeadWhereTheWriterMeantThem) {
  TempDir dir;
  const Exported r = export_bytes(
      dir, crlf(sj("#Filename:DOC.TXT\n\n^CS000\n\nTop\n^LC0011. 第1章^E\n\n ^LC001<続く>^E\n^CE\n\n^CS001\n"
                   " ^LC000<戻る>^E\n^LC0022. 第2章^E\n^CE\n^CS001\n\n1. 第1章\n^CE\n^CS002\n\n2. 第2章\n"
                   "^LC0011. 第1章^E\n^CE\n")));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string index = test::read_file(dir / "site/index.html");
  EXPECT_NE(index.find("<a href=\"001-2.html\">1. 第1章</a>\n\n <a href=\"001.html\">&lt;続く&gt;</a>"),
            std::string::npos)
      << index;
  const std::string page = test::read_file(dir / "site/001.html");
  EXPECT_NE(page.find(" <a href=\"index.html\">&lt;戻る&gt;</a>\n<a href=\"002.html\">2. 第2章</a>"),
            std::string::npos)
      << page;
  EXPECT_NE(test::read_file(dir / "site/002.html").find("<a href=\"001-2.html\">1. 第1章</a>"), std::string::npos);
  // Both chapters hang below the top card, not below its continuation.
  EXPECT_NE(test::read_file(dir / "site/001-2.html").find("<a href=\"index.html\" rel=\"up\">"), std::string::npos);
}

TEST(HtmlExport, TheSharedLinkLines) {
  for (const test::LinkLineCase& c : test::kLinkLineCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Exported r = export_bytes(
        dir, crlf("#Filename:A.TXT\n\n^CS000\n\n" + std::string(c.line) + "\n^LC001Sub^E\n^CE\n^CS001\n\nSub\n^CE\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string index = test::read_file(dir / "site/index.html");
    const std::string link = c.number == 1 ? "<a href=\"001.html\">" + std::string(c.label) + "</a>"
                                           : "<span class=\"broken\">" + std::string(c.label) + "</span>";
    EXPECT_NE(index.find(link), std::string::npos) << index;
  }
}

TEST(HtmlExport, TwoHeadingCardsOfOneNumberGetAWarningAndTheFirstGetsTheLinks) {
  TempDir dir;
  const Exported r = export_bytes(
      dir, crlf("#Filename:A.TXT\n\n^CS000\n\nTop\n^LC001Sub^E\n^CE\n^CS001\n\nSub\n^CE\n^CS001\n\nAgain\n^CE\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("c.kmx:12: warning: card number 001 is carried by line 8 and line 12, both opened by a "
                       "heading: a link cannot tell them apart; links lead to the first\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(test::read_file(dir / "site/index.html").find("<a href=\"001.html\">Sub</a>"), std::string::npos);
}

TEST(HtmlExport, AMergedFilesIndexIsItsFileList) {
  TempDir dir;
  const Exported r = export_bytes(dir, test::read_file(std::string(RIVUVU_FIXTURES) + "/merge/AB_MERGED.KMX"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string index = test::read_file(dir / "site/index.html");
  EXPECT_NE(index.find("<a href=\"001.html\">A.KMX       </a>   <a href=\"002.html\">Help</a>"), std::string::npos)
      << index;
  EXPECT_NE(index.find("<a href=\"003.html\">B.KMX       </a>"), std::string::npos) << index;
  EXPECT_EQ(r.out, "5 pages written to " + (dir / "site") + "\n");
}

TEST(HtmlExport, FilesThatCannotBeExportedWriteNothing) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"source_card_file", crlf("#Filename:A.TXT\n\n^CS[000]\n\nTop\n^CE\n"), "is a source card file"},
      {"plain_text", crlf("just text\n"), "is not a card file; nothing was written"},
      {"empty", "", "is not a card file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Exported r = export_bytes(dir, c.bytes);
    EXPECT_EQ(r.status, status_code(ExitStatus::WrongInput));
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(test::file_exists(dir / "site"));
    EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"c.kmx"});  // nothing made beside it
  }
}

// A card file of `cards` cards, some sharing a number, whose lines each
// name their card.
std::string many_cards(int cards) {
  std::string bytes = "#Filename:MANY.TXT\r\n\r\n";
  for (int c = 0; c < cards; ++c) {
    char start[32];
    std::snprintf(start, sizeof start, "^CS%03d\r\n", c % 250);
    bytes += start + crlf("\ncard " + std::to_string(c) + " ^LC001\n^CE\n");
  }
  return bytes;
}

// A new folder is built beside it and named when whole, its page names
// made while the scan runs; a folder that exists gets its pages one by
// one. Both give the same site: for cards without a number, cards after
// a Ctrl-Z that ends the file, and many cards sharing numbers.
TEST(HtmlExport, ANewFolderAndAnExistingOneGetTheSameSite) {
  struct Case {
    std::string name, bytes;
    size_t pages;
  } cases[] = {
      {"odd_cards",
       kCards + crlf("^CSabc\n\nno number\n^CE\n^CS002\n\nlast\n^CE\n\x1A\n^CS007\n\nafter the end\n^CE\n"), 7},
      {"many_cards", many_cards(600), 602},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ::mkdir((dir / "old").c_str(), 0755);
    const Exported fresh = export_bytes(dir, c.bytes, "new");
    const Exported existing = export_bytes(dir, c.bytes, "old");
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    ASSERT_EQ(existing.status, 0) << existing.err;
    EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"c.kmx", "new", "old"}));
    const std::vector<std::string> names = test::list_dir(dir / "new");
    EXPECT_EQ(names, test::list_dir(dir / "old"));
    EXPECT_EQ(names.size(), c.pages);
    EXPECT_EQ(std::count(names.begin(), names.end(), "007.html"), c.name == "odd_cards" ? 0 : 1);
    for (const std::string& name : names)
      ASSERT_EQ(test::read_file(dir / "new/" + name), test::read_file(dir / "old/" + name)) << name;
#ifndef _WIN32  // Windows gives folders no such rights
    struct stat st;
    ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);  // as a folder made for the pages
#endif
  }
}

// POSIX only: the build folder beside a new site, and the process ids and
// locks that tell whose it is (the Windows host makes the site's folder at
// once).
#ifndef _WIN32
// The process id of a process that has ended.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// A killed export leaves its build folder beside the site; a later export
// of that site removes it, and only it: not one whose process runs, nor
// one that a process holds locked (a builder whose process id this host
// cannot see), nor anything named or made otherwise.
TEST(HtmlExport, ALaterExportRemovesTheBuildFoldersOfKilledOnes) {
  TempDir dir;
  const std::string dead = std::to_string(ended_process()), alive = std::to_string(::getppid());
  const auto folder = [&](const std::string& name) {
    ::mkdir((dir / name).c_str(), 0755);
    for (const char* page : {"index.html", "001.html", "style.css"}) test::write_file(dir / (name + "/" + page), "page");
    return dir / name;
  };
  folder(".site." + dead + ".0");                 // left by a killed export: goes
  folder(".site." + dead + ".1");                 // locked below
  folder(".site." + alive + ".0");                // its process runs
  ::mkdir((folder(".site." + dead + ".2") + "/sub").c_str(), 0755);  // holds a folder
  folder(".site." + dead + ".x");                 // not a build folder's name
  folder(".sites." + dead + ".0");                // another folder's
  folder("target");
  ASSERT_EQ(::symlink("target", (dir / (".site." + dead + ".3")).c_str()), 0);  // a link, not a folder
  bool other_user = false;
  if (::geteuid() == 0) {  // another user's: only root can make one
    ASSERT_EQ(::chown(folder(".site." + dead + ".4").c_str(), 65534, 65534), 0);
    other_user = true;
  }
  const int held = ::open((dir / (".site." + dead + ".1")).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  const Exported r = export_bytes(dir, kCards);
  ::close(held);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected{".site." + alive + ".0", ".site." + dead + ".1", ".site." + dead + ".2",
                                    ".site." + dead + ".3", ".site." + dead + ".x", ".sites." + dead + ".0",
                                    "c.kmx", "site", "target"};
  if (other_user) expected.push_back(".site." + dead + ".4");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::list_dir(dir.path()), expected);
  for (const std::string& name : expected)
    if (name.starts_with(".")) {
      SCOPED_TRACE(name);
      EXPECT_EQ(test::read_file(dir / (name + "/index.html")), "page");
    }
  EXPECT_EQ(test::list_dir(dir / "target"), (std::vector<std::string>{"001.html", "index.html", "style.css"}));
}
#endif

TEST(HtmlExport, AFolderThatCannotBeWrittenIsNamed) {
  TempDir dir;
  test::write_file(dir / "site", "a file");
  Exported r = export_bytes(dir, kCards);
  EXPECT_EQ(r.status, status_code(ExitStatus::FileFailed));
  EXPECT_NE(r.err.find("cannot write to " + (dir / "site") + ": is not a folder"), std::string::npos) << r.err;
  if (::geteuid() != 0) {  // root writes into a read-only folder all the same
    ::mkdir((dir / "ro").c_str(), 0555);
    r = export_bytes(dir, kCards, "ro");
    EXPECT_EQ(r.status, status_code(ExitStatus::FileFailed));
    EXPECT_NE(r.err.find("cannot write " + (dir / "ro") + "/style.css: Permission denied"), std::string::npos)
        << r.err;
    EXPECT_TRUE(test::list_dir(dir / "ro").empty());
  }
}

TEST(HtmlExport, ReplacesItsOwnPagesAndLeavesOtherFilesAlone) {
  TempDir dir;
  ::mkdir((dir / "site").c_str(), 0755);
  test::write_file(dir / "site/index.html", "old");
  test::write_file(dir / "site/notes.txt", "mine");
  ASSERT_EQ(export_bytes(dir, kCards).status, 0);
  EXPECT_TRUE(test::read_file(dir / "site/index.html").starts_with("<!DOCTYPE html>"));
  EXPECT_EQ(test::read_file(dir / "site/notes.txt"), "mine");
  EXPECT_EQ(test::list_dir(dir / "site").size(), 6u);  // no temporary file left
}

TEST(HtmlExport, ThroughTheBinary) {
  TempDir dir;
  test::write_file(dir / "c.kmx", kCards);
  auto r = test::run_rivuvu({"--html", "c.kmx", "out/site"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "4 pages written to out/site\n");
  EXPECT_TRUE(test::file_exists(dir / "out/site/index.html"));
  EXPECT_EQ(test::run_rivuvu({"--html", "c.kmx"}, {.cwd = dir.path()}).status,
            status_code(ExitStatus::WrongCommandLine));
  r = test::run_rivuvu({"--html", "missing.kmx", "x"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, status_code(ExitStatus::FileFailed));
  EXPECT_NE(r.err.find("missing.kmx cannot be read: " + test::kNoSuchFile), std::string::npos) << r.err;
}

}  // namespace
}  // namespace rivuvu
