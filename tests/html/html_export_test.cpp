// The web pages of a card file: what a page holds (its heading, title,
// navigation and text), where its links lead, the page of all cards and
// the search index, and what a file that cannot be exported, or a folder
// that cannot be written, gets.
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
#include <map>
#include <regex>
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

// What every site holds besides the pages of its cards.
const std::vector<std::string> kSiteFiles = {".rivuvu-site", "all.html",   "contents.html", "search-index.js",
                                             "search.html",  "search.js", "style.css"};

std::vector<std::string> site_listing(std::vector<std::string> pages) {
  pages.insert(pages.end(), kSiteFiles.begin(), kSiteFiles.end());
  std::sort(pages.begin(), pages.end());
  return pages;
}

// What stands between two markers of a page, the first ones after `from`.
std::string between(const std::string& page, const std::string& start, const std::string& end) {
  const size_t a = page.find(start);
  if (a == std::string::npos) return "(no " + start + ")";
  const size_t b = page.find(end, a + start.size());
  return b == std::string::npos ? "(no " + end + ")" : page.substr(a + start.size(), b - a - start.size());
}

// Card 000 goes on in card 001, whose menu links the heading card that
// carries 001 too; a text line holds markup and a byte that is no
// Shift-JIS; a popup link leads to its popup code.
const std::string kCards = crlf(sj(
    "#Filename:DOC.TXT\n\n^CS000\n\n【表紙】 & <script>alert(1)</script>\n  字下げ ^LP03 ^LC009消えた^E\n\n"
    " ^LC001<続く>^E\n^CE\n\n^CS001\n ^LC000<戻る>^E\n  ^LC001第1章^E\n^CE\n"
    "^CS001\n\n第1章\n注 ^P03 です\n^CE\n"));

TEST(HtmlExport, WritesOnePagePerCardWithItsHeadingTextAndLinks) {
  TempDir dir;
  std::string bytes = kCards;
  bytes.insert(bytes.find(sj("です")) + 4, "\xFF");  // not Shift-JIS, on line 18
  const Exported r = export_bytes(dir, bytes);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "6 pages written to " + (dir / "site") + "\n");
  EXPECT_NE(r.err.find("c.kmx:18: warning: bytes that are not Shift-JIS are shown as U+FFFD"), std::string::npos)
      << r.err;
  EXPECT_EQ(test::list_dir(dir / "site"), site_listing({"001-2.html", "001.html", "index.html"}));
  // The document's title heads the index page; its line is not shown twice.
  const std::string nav_top =
      "<nav class=\"pager\" aria-label=\"ページ送り\">\n<span class=\"none\"><span class=\"rel\">上へ</span></span>\n"
      "<span class=\"none\"><span class=\"rel\">前へ</span></span>\n<a href=\"001.html\" rel=\"next\" accesskey=\"n\">"
      "<span class=\"rel\">次へ </span>【表紙】 &amp; &lt;script&gt;alert(1)&lt;/script&gt; (2/2)</a>\n</nav>\n";
  std::string nav_bottom = nav_top;
  nav_bottom.replace(nav_bottom.find("ページ送り"), std::string("ページ送り").size(), "ページ送り (下)");
  nav_bottom.erase(nav_bottom.find(" accesskey=\"n\""), std::string(" accesskey=\"n\"").size());
  EXPECT_EQ(test::read_file(dir / "site/index.html"),
            "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; script-src 'self'; "
            "style-src 'self'; img-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'\">\n"
            "<title>【表紙】 &amp; &lt;script&gt;alert(1)&lt;/script&gt; (1/2)</title>\n"
            "<link rel=\"stylesheet\" href=\"style.css\">\n<link rel=\"next\" href=\"001.html\">\n</head>\n<body>\n"
            "<header class=\"site\">\n<div class=\"bar\">\n<a class=\"doc\" href=\"index.html\">【表紙】 &amp; "
            "&lt;script&gt;alert(1)&lt;/script&gt;</a>\n<span class=\"number\">カード 000</span>\n"
            "<a href=\"contents.html\">目次</a>\n<a href=\"all.html\">全文</a>\n<form class=\"search\" "
            "action=\"search.html\" method=\"get\" role=\"search\"><input type=\"search\" name=\"q\" "
            "aria-label=\"検索\" placeholder=\"検索\"><button type=\"submit\">検索</button></form>\n</div>\n" +
                nav_top +
                "</header>\n<main>\n<h1>【表紙】 &amp; &lt;script&gt;alert(1)&lt;/script&gt; "
                "<span class=\"part\">(1/2)</span></h1>\n<pre>\n"
                "  字下げ <a href=\"001-2.html#p03\">※</a> <span class=\"broken\">消えた</span>\n"
                "\n <a href=\"001.html\">&lt;続く&gt;</a>\n</pre>\n</main>\n<footer>\n" +
                nav_bottom + "</footer>\n</body>\n</html>\n");
  // The continuation page is headed by its card's heading and its number,
  // links back, and its menu entry reaches the heading's card, the next
  // card of that number.
  const std::string page1 = test::read_file(dir / "site/001.html");
  EXPECT_EQ(between(page1, "<main>\n", "</main>"),
            "<h1>【表紙】 &amp; &lt;script&gt;alert(1)&lt;/script&gt; <span class=\"part\">(2/2)</span></h1>\n<pre>\n"
            " <a href=\"index.html\">&lt;戻る&gt;</a>\n  <a href=\"001-2.html\">第1章</a>\n</pre>\n");
  EXPECT_NE(page1.find("<li><a href=\"index.html\">【表紙】 &amp; &lt;script&gt;alert(1)&lt;/script&gt;</a></li>"),
            std::string::npos)
      << page1;
  const std::string page2 = test::read_file(dir / "site/001-2.html");
  EXPECT_NE(page2.find("<title>第1章 - 【表紙】 &amp; &lt;script&gt;alert(1)&lt;/script&gt;</title>"),
            std::string::npos)
      << page2;
  EXPECT_EQ(between(page2, "<main>\n", "</main>"),
            "<h1>第1章</h1>\n<pre>\n注 <span id=\"p03\"></span> です\xEF\xBF\xBD\n</pre>\n");
  EXPECT_NE(page2.find("<link rel=\"up\" href=\"index.html\">\n<link rel=\"prev\" href=\"001.html\">\n</head>"),
            std::string::npos)
      << page2;
  EXPECT_NE(page2.find("<a href=\"index.html\" rel=\"up\" accesskey=\"u\"><span class=\"rel\">上へ </span>【表紙】"),
            std::string::npos)
      << page2;
  // The contents: the top card with its later page, the chapter below it.
  const std::string contents = test::read_file(dir / "site/contents.html");
  EXPECT_NE(contents.find("<ul class=\"tree\">\n<li><a href=\"index.html\">【表紙】 &amp; &lt;script&gt;alert(1)"
                          "&lt;/script&gt;</a><span class=\"pages\"><a href=\"001.html\">2</a></span>\n<ul>\n"
                          "<li><a href=\"001-2.html\">第1章</a></li>\n</ul>\n</li>\n</ul>"),
            std::string::npos)
      << contents;
  // All cards on one page, in file order, each link leading into it.
  const std::string all = test::read_file(dir / "site/all.html");
  EXPECT_EQ(between(all, "<section class=\"card\" id=\"001-2\">\n", "</section>"),
            "<h2>第1章</h2>\n<pre>\n注 <span id=\"001-2-p03\"></span> です\xEF\xBF\xBD\n</pre>\n");
  EXPECT_NE(all.find("  字下げ <a href=\"#001-2-p03\">※</a>"), std::string::npos) << all;
  EXPECT_NE(all.find(" <a href=\"#index\">&lt;戻る&gt;</a>\n  <a href=\"#001-2\">第1章</a>"), std::string::npos) << all;
  EXPECT_LT(all.find("id=\"index\""), all.find("id=\"001\""));
  EXPECT_LT(all.find("id=\"001\""), all.find("id=\"001-2\""));
  // The search index: each page's name, heading and text, in file order.
  EXPECT_EQ(test::read_file(dir / "site/search-index.js"),
            "\"use strict\";\nvar rivuvuIndex = [\n"
            "\"index.html\",\"【表紙】 & <script>alert(1)</script> (1/2)\",\"【表紙】 & <script>alert(1)</script> "
            "字下げ 消えた\",\n\"001.html\",\"【表紙】 & <script>alert(1)</script> (2/2)\",\"\",\n"
            "\"001-2.html\",\"第1章\",\"第1章 注 です\xEF\xBF\xBD\",\n];\n");
  EXPECT_EQ(test::read_file(dir / "site/.rivuvu-site"),
            "rivuvu site 1\nstyle.css\nsearch.js\nsearch-index.js\ncontents.html\nall.html\nsearch.html\n"
            ".rivuvu-site\nindex.html\n001.html\n001-2.html\n");
  // No page holds a script but the search page, whose are the site's own.
  for (const std::string& name : test::list_dir(dir / "site")) {
    if (!name.ends_with(".html")) continue;
    const std::string page = test::read_file(dir / ("site/" + name));
    EXPECT_EQ(page.find("<script") != std::string::npos, name == "search.html") << name;
  }
  EXPECT_NE(test::read_file(dir / "site/search.html")
                .find("<script src=\"search-index.js\" defer></script>\n<script src=\"search.js\" defer></script>\n"
                      "</head>"),
            std::string::npos);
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
  for (const char* chapter : {"001-2.html", "002.html"})
    EXPECT_NE(test::read_file(dir / "site/" + chapter).find("<link rel=\"up\" href=\"index.html\">"), std::string::npos)
        << chapter;
}

// The document's title is the first line of the first card that holds a
// letter, a kana or a kanji; else the header's name, else the file's.
TEST(HtmlExport, TheDocumentsTitleAndEachPagesHeading) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* title;  // of the index page
    const char* h1;
    const char* shown;   // in the index page's text
    const char* hidden;  // not in it: the heading's line
  } cases[] = {
      {"first_line_holds_none", crlf(sj("#Filename:FAQ.TXT\n\n^CS000\n\n>\n\n    Debian FAQ  \n\n概要\n^CE\n")),
       "Debian FAQ", "<h1>Debian FAQ</h1>", "    Debian FAQ  \n", nullptr},
      {"kana", crlf(sj("#Filename:A.TXT\n\n^CS000\n\n1996-2021\n　　てびき　\n^CE\n")), "てびき", "<h1>てびき</h1>",
       "1996-2021\n　　てびき　\n", nullptr},
      {"first_line", crlf(sj("#Filename:A.TXT\n\n^CS000\n\n  【手引き】\nほか\n^CE\n")), "【手引き】",
       "<h1>  【手引き】</h1>", "<pre>\nほか\n", "【手引き】"},
      {"none_holds_one", crlf("#Filename:NOTES.TXT\n\n^CS000\n\n> 123\n^CE\n"), "NOTES.TXT", "<h1>NOTES.TXT</h1>",
       "&gt; 123\n", nullptr},
      {"no_header_name", crlf("#Filename:\n\n^CS000\n\n---\n^CE\n"), "c.kmx", "<h1>c.kmx</h1>", "---\n", nullptr},
      {"markup_in_the_header", crlf("#Filename:<i>X</i>.TXT\n\n^CS000\n\n1\n^CE\n"), "&lt;i&gt;X&lt;/i&gt;.TXT",
       "<h1>&lt;i&gt;X&lt;/i&gt;.TXT</h1>", "<pre>\n1\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Exported r = export_bytes(dir, c.bytes);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string index = test::read_file(dir / "site/index.html");
    EXPECT_EQ(between(index, "<title>", "</title>"), c.title);
    EXPECT_NE(index.find(c.h1), std::string::npos) << index;
    const std::string text = between(index, "</h1>", "</main>");
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    if (c.hidden) {
      EXPECT_EQ(text.find(c.hidden), std::string::npos) << text;
    }
    EXPECT_EQ(index.find("<h1>"), index.rfind("<h1>"));  // one heading
  }
}

// A card of several pages: each page is headed by the card's heading and
// its number; the pages' titles, the navigation and the contents name
// them so.
TEST(HtmlExport, ALongCardsPagesAreNumbered) {
  TempDir dir;
  const Exported r = export_bytes(
      dir, crlf(sj("#Filename:DOC.TXT\n\n^CS000\n\n手引き\n^LC0011.2 ネットワーク^E\n^CE\n^CS001\n\n1.2 ネットワーク\n"
                   "本文\n\n ^LC002<続く>^E\n^CE\n\n^CS002\n ^LC001<戻る>^E\n続き\n\n ^LC003<続く>^E\n^CE\n\n^CS003\n"
                   " ^LC002<戻る>^E\n終わり\n^CE\n")));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string second = test::read_file(dir / "site/002.html");
  EXPECT_EQ(between(second, "<title>", "</title>"), "1.2 ネットワーク (2/3) - 手引き");
  EXPECT_NE(second.find("<h1>1.2 ネットワーク <span class=\"part\">(2/3)</span></h1>"), std::string::npos) << second;
  EXPECT_NE(second.find("<span class=\"rel\">次へ </span>1.2 ネットワーク (3/3)</a>"), std::string::npos) << second;
  // Above a later page is its card's parent; the breadcrumb goes down to
  // its first page.
  EXPECT_NE(second.find("<link rel=\"up\" href=\"index.html\">"), std::string::npos) << second;
  EXPECT_EQ(between(second, "<ol>\n", "</ol>"),
            "<li><a href=\"index.html\">手引き</a></li>\n<li><a href=\"001.html\">1.2 ネットワーク</a></li>\n");
  const std::string first = test::read_file(dir / "site/001.html");
  EXPECT_NE(first.find("<h1>1.2 ネットワーク <span class=\"part\">(1/3)</span></h1>\n<pre>\n本文\n"), std::string::npos)
      << first;
  EXPECT_NE(test::read_file(dir / "site/contents.html")
                .find("<a href=\"001.html\">1.2 ネットワーク</a><span class=\"pages\"><a href=\"002.html\">2</a>"
                      "<a href=\"003.html\">3</a></span>"),
            std::string::npos);
}

// A chain of cards, each the only child of the one before: the breadcrumb
// of a deep page shows the index, an ellipsis and its nearest cards, so
// that no page grows with the depth of the tree.
TEST(HtmlExport, ADeepPagesBreadcrumbShowsItsNearestCards) {
  std::string bytes = "#Filename:DEEP.TXT\n\n";
  constexpr int kDepth = 30;
  for (int c = 0; c < kDepth; ++c) {
    char card[64];
    std::snprintf(card, sizeof card, "^CS%03d\n\nstep %d\n^LC%03dstep %d^E\n^CE\n", c, c, c + 1, c + 1);
    bytes += c + 1 < kDepth ? card : "^CS029\n\nstep 29\n^CE\n";
  }
  TempDir dir;
  ASSERT_EQ(export_bytes(dir, crlf(bytes)).status, 0);
  std::string expected = "<li><a href=\"index.html\">step 0</a></li>\n<li>…</li>\n";
  for (int c = 21; c < 29; ++c) {
    char step[64];
    std::snprintf(step, sizeof step, "<li><a href=\"%03d.html\">step %d</a></li>\n", c, c);
    expected += step;
  }
  EXPECT_EQ(between(test::read_file(dir / "site/029.html"), "<ol>\n", "</ol>"), expected);
  EXPECT_EQ(between(test::read_file(dir / "site/003.html"), "<ol>\n", "</ol>"),
            "<li><a href=\"index.html\">step 0</a></li>\n<li><a href=\"001.html\">step 1</a></li>\n"
            "<li><a href=\"002.html\">step 2</a></li>\n");
}

// Prose wraps; a run of lines that is a table or a drawing keeps its
// columns in a block of its own.
TEST(HtmlExport, TablesAndDrawingsAreBlocksOfTheirOwn) {
  TempDir dir;
  const Exported r = export_bytes(
      dir, crlf(sj("#Filename:T.TXT\n\n^CS000\n\n表\n散文の行です。\n"
                   "        DOC=    変換する文書\n        EMPLINE=        空行\n        KMX=    カードファイル\n"
                   "あとの散文、  二つの空白。\nまた散文、   空白。\n\n┌──┬──┐\n│あ│い│\n└──┴──┘\n"
                   "  name   | value\n  -------+------\n^CE\n")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(between(test::read_file(dir / "site/index.html"), "<h1>表</h1>\n", "</main>"),
            "<pre>\n散文の行です。\n</pre>\n"
            "<pre class=\"wide\">\n        DOC=    変換する文書\n        EMPLINE=        空行\n"
            "        KMX=    カードファイル\n</pre>\n"
            "<pre>\nあとの散文、  二つの空白。\nまた散文、   空白。\n\n</pre>\n"
            "<pre class=\"wide\">\n┌──┬──┐\n│あ│い│\n└──┴──┘\n  name   | value\n  -------+------\n</pre>\n");
}

// What the search reads of a page: its lines of text, menus and
// continuation links left out; lines cut inside Japanese text joined
// again, any other lines and runs of blanks by one blank, and the heading
// set apart from the text after it.
TEST(HtmlExport, TheSearchIndexJoinsTheLinesOfEachPage) {
  TempDir dir;
  const Exported r = export_bytes(
      dir, crlf(sj("#Filename:S.TXT\n\n^CS000\n\n手引き\n    インス\n    トールの\"方法\"\\  です。\nDebian  の\n"
                   "パッケージ\napt-get\ninstall\n\n次の段落で\n　字下げ　\n\n^LC001第1章^E\n^CE\n^CS001\n\n第1章\n^CE\n")));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string index = test::read_file(dir / "site/search-index.js");
  EXPECT_NE(index.find("\"index.html\",\"手引き\",\"手引き インストールの\\\"方法\\\"\\\\ です。 Debian のパッケージ "
                       "apt-get install 次の段落で字下げ\",\n\"001.html\",\"第1章\",\"第1章\",\n"),
            std::string::npos)
      << index;
}

// The hrefs of a page's breadcrumb, and of the contents' tree as each
// entry's ancestors, from the markup.
std::vector<std::string> crumbs_of(const std::string& page) {
  std::vector<std::string> hrefs;
  const std::string nav = between(page, "<nav class=\"crumbs\"", "</nav>");
  static const std::regex href("href=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(nav.begin(), nav.end(), href); it != std::sregex_iterator(); ++it)
    hrefs.push_back((*it)[1].str());
  return hrefs;
}
std::map<std::string, std::vector<std::string>> contents_ancestors(const std::string& contents) {
  std::map<std::string, std::vector<std::string>> ancestors;
  std::vector<std::string> open;  // the entries whose lists are open
  std::string last;
  const std::string tree = between(contents, "<ul class=\"tree\">\n", "</main>");
  static const std::regex token("<li><a href=\"([^\"]+)\">|<ul>|</ul>");
  for (auto it = std::sregex_iterator(tree.begin(), tree.end(), token); it != std::sregex_iterator(); ++it) {
    const std::string t = (*it)[0].str();
    if (t == "<ul>") open.push_back(last);
    else if (t == "</ul>") { if (!open.empty()) open.pop_back(); }
    else ancestors[last = (*it)[1].str()] = open;
  }
  return ancestors;
}

// The contents page, the index page's menu, every page's breadcrumb and
// --check tell one tree: the index's children are its menu's cards, each
// page's breadcrumb is its place in the contents, and the cards that
// --check finds no chain of links to stand outside the index's tree.
TEST(HtmlExport, TheContentsTheBreadcrumbsAndTheCheckAgreeOnTheTree) {
  TempDir dir;
  const std::string file = crlf(sj(
      "#Filename:T.TXT\n\n^CS000\n\n手引き\n^LC001第1章^E\n^LC004第2章^E\n^CE\n^CS001\n\n第1章\n^LC0021.1 節^E\n"
      "^LC0031.2 節^E\n^CE\n^CS002\n\n1.1 節\n本文\n\n ^LC005<続く>^E\n^CE\n\n^CS005\n ^LC002<戻る>^E\n続き\n^CE\n"
      "^CS003\n\n1.2 節\n^LC0061.2.1 小節^E\n^CE\n^CS006\n\n1.2.1 小節\n^CE\n^CS004\n\n第2章\n^CE\n"
      "^CS007\n\n付録 (どこからも)\n^CE\n"));
  ASSERT_EQ(export_bytes(dir, file).status, 0);
  const auto ancestors = contents_ancestors(test::read_file(dir / "site/contents.html"));
  std::vector<std::string> under_index;
  for (const auto& [page, above] : ancestors) {
    SCOPED_TRACE(page);
    std::vector<std::string> crumbs = crumbs_of(test::read_file(dir / ("site/" + page)));
    if (!above.empty() && above.front() == "index.html") under_index.push_back(page);
    if (page == "index.html") {
      EXPECT_TRUE(crumbs.empty());
      continue;
    }
    // A card outside the index's tree: the breadcrumb starts at the index
    // all the same.
    std::vector<std::string> expected = above;
    if (expected.empty() || expected.front() != "index.html") expected.insert(expected.begin(), "index.html");
    EXPECT_EQ(crumbs, expected);
  }
  std::sort(under_index.begin(), under_index.end());
  EXPECT_EQ(under_index, (std::vector<std::string>{"001.html", "002.html", "003.html", "004.html", "006.html"}));
  // The index's direct children are its menu's.
  std::vector<std::string> children;
  for (const auto& [page, above] : ancestors)
    if (above == std::vector<std::string>{"index.html"}) children.push_back(page);
  EXPECT_EQ(children, (std::vector<std::string>{"001.html", "004.html"}));
  // The continuation page stands beside its card, and its breadcrumb goes
  // down to its card's first page.
  EXPECT_EQ(ancestors.count("005.html"), 0u);
  EXPECT_EQ(crumbs_of(test::read_file(dir / "site/005.html")),
            (std::vector<std::string>{"index.html", "001.html", "002.html"}));
  const test::RunResult checked = test::run_rivuvu({"--check", dir / "c.kmx"});
  EXPECT_NE(checked.out.find("warning: card 007 is reached by no chain of links from card 000"), std::string::npos)
      << checked.out;
  EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 2) << checked.out;  // that alone, and the summary
  EXPECT_TRUE(ancestors.at("007.html").empty());  // at the top of the contents, beside the index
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
  EXPECT_EQ(r.out, "7 pages written to " + (dir / "site") + "\n");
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

// A new folder and an empty one that exists get the same site: for cards
// without a number, cards after a Ctrl-Z that ends the file, and many
// cards sharing numbers.
TEST(HtmlExport, ANewFolderAndAnEmptyOneGetTheSameSite) {
  struct Case {
    std::string name, bytes;
    size_t pages;
  } cases[] = {
      {"odd_cards",
       kCards + crlf("^CSabc\n\nno number\n^CE\n^CS002\n\nlast\n^CE\n\x1A\n^CS007\n\nafter the end\n^CE\n"), 5},
      {"many_cards", many_cards(600), 600},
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
    EXPECT_EQ(names.size(), c.pages + kSiteFiles.size());
    EXPECT_EQ(std::count(names.begin(), names.end(), "007.html"), c.name == "odd_cards" ? 0 : 1);
    for (const std::string& name : names)
      ASSERT_EQ(test::read_file(dir / "new/" + name), test::read_file(dir / "old/" + name)) << name;
#ifndef _WIN32  // Windows gives folders no such rights
    struct stat st;
    ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);  // as a folder made for the pages
    ASSERT_EQ(::stat((dir / "old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);  // as it was
#endif
  }
}

TEST(HtmlExport, AFolderThatCannotBeWrittenIsNamed) {
  TempDir dir;
  test::write_file(dir / "site", "a file");
  Exported r = export_bytes(dir, kCards);
  EXPECT_EQ(r.status, status_code(ExitStatus::FileFailed));
  EXPECT_NE(r.err.find("cannot write to " + (dir / "site") + ": is not a folder"), std::string::npos) << r.err;
#ifndef _WIN32
  if (::geteuid() != 0) {  // root writes into a read-only folder all the same
    ::mkdir((dir / "ro").c_str(), 0555);
    r = export_bytes(dir, kCards, "ro");
    EXPECT_EQ(r.status, status_code(ExitStatus::FileFailed));
    EXPECT_NE(r.err.find("cannot write to " + (dir / "ro") + ": Permission denied"), std::string::npos) << r.err;
    EXPECT_TRUE(test::list_dir(dir / "ro").empty());
  }
#endif
}

TEST(HtmlExport, ThroughTheBinary) {
  TempDir dir;
  test::write_file(dir / "c.kmx", kCards);
  auto r = test::run_rivuvu({"--html", "c.kmx", "out/site"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "6 pages written to out/site\n");
  EXPECT_TRUE(test::file_exists(dir / "out/site/index.html"));
  EXPECT_EQ(test::run_rivuvu({"--html", "c.kmx"}, {.cwd = dir.path()}).status,
            status_code(ExitStatus::WrongCommandLine));
  r = test::run_rivuvu({"--html", "missing.kmx", "x"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, status_code(ExitStatus::FileFailed));
  EXPECT_NE(r.err.find("missing.kmx cannot be read: " + test::kNoSuchFile), std::string::npos) << r.err;
}

}  // namespace
}  // namespace rivuvu
