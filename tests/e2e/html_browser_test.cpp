// The exported sites in a real browser, headless: every page's heading,
// title and navigation as a reader sees them, every link leading to a page
// that exists, the search finding exactly the pages that hold a word of the
// Debian FAQ (tests/fixtures/faq), at phone width no page scrolling
// sideways, and document text that looks like markup staying text, in the
// pages and in the search's answers. Screenshots of a card page and of a
// search at both widths are kept in the build folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "card/card_scan.h"
#include "html/site.h"
#include "platform/encoding.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::sj;
using test::TempDir;

constexpr int kDesktopWidth = 1280, kPhoneWidth = 390;

// The browser: RIVUVU_CHROMIUM, else chromium on PATH.
std::string find_chromium() {
  if (const char* set = std::getenv("RIVUVU_CHROMIUM"); set && *set) return set;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// Text as the browser's DOM serializes it, and back.
std::string as_dom_text(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}
std::string from_dom_text(const std::string& dom) {
  std::string out;
  for (size_t i = 0; i < dom.size(); ++i) {
    bool entity = false;
    for (const auto& [name, c] : {std::pair<const char*, char>{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}}) {
      if (dom.compare(i, std::strlen(name), name) == 0) {
        out += c;
        i += std::strlen(name) - 1;
        entity = true;
        break;
      }
    }
    if (!entity) out += dom[i];
  }
  return out;
}

std::string utf8(const std::string& sjis) { return platform::cp932_to_utf8(sjis).value_or(sjis); }

std::string percent_encoded(const std::string& utf8) {
  std::string out;
  for (const unsigned char c : utf8) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// What a link of a page's navigation shows.
struct NavLink {
  std::string where, rel, href, key, text;
};
// A page as the harness saw it in the browser.
struct Shown {
  std::string title, h1;
  int h1_count = 0, scripts = 0, scroll_width = 0, client_width = 0;
  std::vector<NavLink> nav;
  std::map<std::string, std::string> head_links;  // rel -> href
  std::vector<std::pair<std::string, std::pair<int, int>>> blocks;  // kind, (scroll, client width)
  std::vector<std::string> hrefs;
};

// Visits pages of a site in frames of one page of the test's own, so that
// one run of the browser sees them all; records what each shows.
constexpr std::string_view kHarness = R"js("use strict";
(function () {
  var out = [];
  var frame = document.createElement("iframe");
  frame.style.width = harnessWidth + "px";
  frame.style.height = "900px";
  frame.style.border = "0";
  document.body.appendChild(frame);
  function clean(s) { return (s || "").replace(/[\t\n\r]+/g, " ").trim(); }
  function record(name, d) {
    out.push("page\t" + name);
    out.push("title\t" + clean(d.title));
    var h1s = d.querySelectorAll("h1");
    out.push("h1\t" + h1s.length + "\t" + (h1s.length ? clean(h1s[0].textContent) : ""));
    [["top", "header nav.pager a"], ["bottom", "footer nav.pager a"], ["crumb", "nav.crumbs a"]].forEach(function (w) {
      d.querySelectorAll(w[1]).forEach(function (a) {
        out.push("nav\t" + w[0] + "\t" + (a.getAttribute("rel") || "") + "\t" + a.getAttribute("href") + "\t" +
                 (a.getAttribute("accesskey") || "") + "\t" + clean(a.textContent));
      });
    });
    d.querySelectorAll("head link[rel=up], head link[rel=prev], head link[rel=next]").forEach(function (l) {
      out.push("link\t" + l.getAttribute("rel") + "\t" + l.getAttribute("href"));
    });
    var e = d.documentElement;
    out.push("width\t" + e.scrollWidth + "\t" + e.clientWidth);
    d.querySelectorAll("main pre").forEach(function (p) {
      out.push("pre\t" + (p.classList.contains("wide") ? "wide" : "prose") + "\t" + p.scrollWidth + "\t" + p.clientWidth);
    });
    out.push("scripts\t" + d.querySelectorAll("script").length);
    d.querySelectorAll("a[href]").forEach(function (a) { out.push("href\t" + a.getAttribute("href")); });
  }
  var k = 0;
  function next() {
    if (k >= harnessPages.length) {
      var pre = document.createElement("pre");
      pre.id = "out";
      pre.textContent = out.join("\n") + "\n";
      document.body.appendChild(pre);
      return;
    }
    frame.onload = function () {
      try { record(harnessPages[k], frame.contentDocument); } catch (e) { out.push("error\t" + harnessPages[k] + "\t" + e); }
      ++k;
      setTimeout(next, 0);
    };
    frame.src = "../site/" + harnessPages[k];
  }
  next();
})();
)js";

std::vector<std::string> split(const std::string& line, char by) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  for (std::string part; std::getline(in, part, by);) parts.push_back(part);
  return parts;
}

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = find_chromium();
    if (chromium_.empty()) {
      if (std::getenv("CI")) FAIL() << "chromium is not installed (Debian: apt-get install chromium)";
      GTEST_SKIP() << "chromium is not installed (Debian: apt-get install chromium); "
                      "set RIVUVU_CHROMIUM to use another one";
    }
  }

  // Runs the browser headless on one page with the extra arguments.
  test::RunResult run(const std::string& url, std::vector<std::string> extra) {
    TempDir profile;
    std::vector<std::string> args = {"--headless", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--enable-logging=stderr", "--v=0",
                                     "--user-data-dir=" + profile.path()};
    if (::geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox refuses to run as root
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url.starts_with("file://") ? url : "file://" + url);
    return test::run_rivuvu(args, {.binary = chromium_, .env = {{"HOME", profile.path()}}, .timeout_seconds = 120});
  }

  std::string dom_of(const std::string& url) {
    const test::RunResult r = run(url, {"--dump-dom"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The policy lets no script run but the site's own: the browser would
    // say so of any other.
    EXPECT_EQ(r.err.find("Content Security Policy"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Uncaught"), std::string::npos) << r.err;
    return r.out;
  }

  // What every page of the site `dir`/site shows at `width`, by name.
  std::map<std::string, Shown> show_site(const TempDir& dir, int width) {
    std::vector<std::string> pages;
    for (const std::string& name : test::list_dir(dir / "site"))
      if (name.ends_with(".html")) pages.push_back(name);
    std::filesystem::create_directory(dir / "harness");
    std::string list = "var harnessWidth = " + std::to_string(width) + ";\nvar harnessPages = [";
    for (const std::string& page : pages) list += "\"" + page + "\",";
    test::write_file(dir / "harness/pages.js", list + "];\n");
    test::write_file(dir / "harness/harness.js", std::string(kHarness));
    test::write_file(dir / "harness/index.html",
                     "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n"
                     "<script src=\"pages.js\"></script><script src=\"harness.js\"></script></body></html>\n");
    const test::RunResult r =
        run(dir / "harness/index.html",
            {"--allow-file-access-from-files", "--virtual-time-budget=600000", "--window-size=1400,1000", "--dump-dom"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string out = from_dom_text(r.out.substr(std::min(r.out.size(), r.out.find("<pre id=\"out\">") + 14)));
    std::map<std::string, Shown> shown;
    Shown* page = nullptr;
    std::stringstream lines(out.substr(0, out.find("</pre>")));
    for (std::string line; std::getline(lines, line);) {
      const std::vector<std::string> f = split(line, '\t');
      if (f.empty()) continue;
      if (f[0] == "error") ADD_FAILURE() << line;
      if (f[0] == "page") page = &shown[f.at(1)];
      if (!page) continue;
      if (f[0] == "title") page->title = f.size() > 1 ? f[1] : "";
      if (f[0] == "h1") {
        page->h1_count = std::stoi(f.at(1));
        page->h1 = f.size() > 2 ? f[2] : "";
      }
      if (f[0] == "nav") page->nav.push_back({f.at(1), f.at(2), f.at(3), f.at(4), f.size() > 5 ? f[5] : ""});
      if (f[0] == "link") page->head_links[f.at(1)] = f.at(2);
      if (f[0] == "width") {
        page->scroll_width = std::stoi(f.at(1));
        page->client_width = std::stoi(f.at(2));
      }
      if (f[0] == "pre") page->blocks.push_back({f.at(1), {std::stoi(f.at(2)), std::stoi(f.at(3))}});
      if (f[0] == "scripts") page->scripts = std::stoi(f.at(1));
      if (f[0] == "href") page->hrefs.push_back(f.at(1));
    }
    EXPECT_EQ(shown.size(), pages.size()) << out;
    return shown;
  }

  void screenshot(const std::string& url, const std::string& name, int width, int height) {
    const std::string shot = std::string(RIVUVU_BUILD_DIR) + "/" + name;
    std::filesystem::remove(shot);
    const test::RunResult s = run(url, {"--screenshot=" + shot, "--window-size=" + std::to_string(width) + "," +
                                                                      std::to_string(height),
                                        "--hide-scrollbars"});
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_TRUE(test::read_file(shot).starts_with("\x89PNG")) << shot;
  }

  std::string chromium_;
};

// The cards of a card file as the site names them, with the titles the
// scan gives them.
card::CardIndex scan(const std::string& file) {
  card::LineReader reader;
  EXPECT_EQ(reader.open(file), "");
  struct Quiet : card::Reporter {
    void report(uint64_t, card::Severity, const std::string&) override {}
  } quiet;
  return card::scan_card_file(reader, quiet);
}

std::vector<std::string> page_names(const card::CardIndex& index) {
  std::vector<std::string> names;
  std::map<int, uint32_t> seen;
  for (uint32_t c = 0; c < index.cards.size(); ++c) {
    const int number = index.number(c);
    names.push_back(html::page_name(number, number >= 0 ? ++seen[number] : 0, c));
  }
  return names;
}

// Checks what every page shows: one heading, a title that names it, and
// navigation whose every link is named by the heading of the page it leads
// to, at the top with access keys and at the bottom without; every link
// leads to a page of the site, and no page but the search holds a script.
void expect_pages_named(const std::map<std::string, Shown>& shown, const std::string& document,
                        const TempDir& dir) {
  const std::map<std::string, std::string> words = {{"up", "上へ"}, {"prev", "前へ"}, {"next", "次へ"}};
  const std::map<std::string, char> keys = {{"up", 'u'}, {"prev", 'p'}, {"next", 'n'}};
  for (const auto& [name, page] : shown) {
    SCOPED_TRACE(name);
    EXPECT_EQ(page.h1_count, 1);
    EXPECT_EQ(page.scripts, name == "search.html" ? 2 : 0);
    if (name == "all.html") {  // the whole document, under its title
      EXPECT_TRUE(page.title == "全文 - " + document && page.h1 == document) << page.title << " / " << page.h1;
    } else {
      EXPECT_TRUE(page.title == page.h1 || page.title == page.h1 + " - " + document) << page.title << " / " << page.h1;
    }
    for (const std::string& href : page.hrefs) {
      const std::string target = href.substr(0, href.find('#'));
      EXPECT_TRUE(target.empty() || test::file_exists(dir / ("site/" + target.substr(0, target.find('?')))))
          << "links " << href;
    }
    std::map<std::string, int> per_place;
    for (const NavLink& link : page.nav) {
      ++per_place[link.where];
      ASSERT_TRUE(shown.count(link.href)) << link.href;
      const Shown& target = shown.at(link.href);
      if (link.where == "crumb") {
        EXPECT_TRUE(target.h1.starts_with(link.text)) << link.text << " / " << target.h1;
        continue;
      }
      EXPECT_EQ(link.text, words.at(link.rel) + " " + target.h1);
      EXPECT_EQ(link.key, link.where == "top" ? std::string(1, keys.at(link.rel)) : "");
      EXPECT_EQ(page.head_links.count(link.rel), 1u) << link.rel;
      if (page.head_links.count(link.rel)) {
        EXPECT_EQ(page.head_links.at(link.rel), link.href);
      }
    }
    EXPECT_EQ(per_place["top"], per_place["bottom"]);
  }
}

TEST_F(Browser, TheExamplesPagesAreHeadedTitledAndNameWhereTheyLead) {
  TempDir dir;
  for (const char* name : {"manual.txt", "manual.job"})
    std::filesystem::copy_file(std::string(RIVUVU_EXAMPLES) + "/" + name, dir / name);
  ASSERT_EQ(test::run_rivuvu({"manual.job"}, {.cwd = dir.path()}).status, 0);
  const auto r = test::run_rivuvu({"--html", "manual.kmx", "site"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto shown = show_site(dir, kDesktopWidth);
  expect_pages_named(shown, "【RIVuvu 利用の手引き】", dir);

  // Each card's page is headed by its first text line, read from the card
  // file; a later page of a card by its card's and its number.
  const card::CardIndex index = scan(dir / "manual.kmx");
  ASSERT_EQ(index.cards.size(), 9u);
  const std::vector<std::string> names = page_names(index);
  for (size_t c = 0; c < index.cards.size(); ++c) {
    SCOPED_TRACE(names[c]);
    ASSERT_TRUE(shown.count(names[c]));
    const std::string& h1 = shown.at(names[c]).h1;
    if (index.links.continuation(static_cast<uint32_t>(c))) {
      EXPECT_TRUE(std::regex_search(h1, std::regex(" \\([2-9]/[0-9]\\)$"))) << h1;
    } else {
      EXPECT_TRUE(h1.starts_with(utf8(index.cards[c].title))) << h1;
    }
  }
  EXPECT_EQ(shown.at("index.html").h1, "【RIVuvu 利用の手引き】");
  EXPECT_EQ(shown.at("contents.html").h1, "目次");
  EXPECT_EQ(shown.at("all.html").h1, "【RIVuvu 利用の手引き】");
  EXPECT_NE(dom_of(dir / "site/index.html").find("この手引きは RIVuvu の見本の文書です。"), std::string::npos);
  screenshot(dir / "site/005.html", "html-card-1280.png", kDesktopWidth, 800);
  screenshot(dir / "site/005.html", "html-card-390.png", kPhoneWidth, 844);
}

// The text that the search reads of each page of a card file, worked out
// here from the card file's lines alone: a page's lines of text without
// their codes, menus and continuation links left out, each line's blanks
// (full-width ones too) at either end dropped and its runs of blanks made
// one, lines joined with
// nothing where a line that ends with a character other than ASCII runs on
// into one that begins with one, and with one blank otherwise.
std::vector<std::string> search_texts(const std::string& file) {
  std::vector<std::string> texts;
  std::stringstream lines(test::read_file(file));
  static const std::regex menu("^( *\\^LC[0-9]{3}([^^]|\\^[^E])*\\^E)+ *$");
  static const std::regex codes("\\^LC[0-9]{3}|\\^E|\\^LP[0-9]{2}|\\^P[0-9]{2}");
  static const std::regex blanks("[ \\t]+");
  bool open = false, paragraph = false;
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("^CS")) {
      open = true;
      texts.emplace_back();
      paragraph = false;
      continue;
    }
    if (line.starts_with("^CE")) {
      open = false;
      continue;
    }
    if (!open || std::regex_match(line, menu)) continue;
    static const std::regex ends("^(\\s|　)+|(\\s|　)+$");
    const std::string plain =
        std::regex_replace(std::regex_replace(std::regex_replace(utf8(line), codes, ""), ends, ""), blanks, " ");
    std::string& page = texts.back();
    if (plain.empty()) {
      paragraph = !page.empty();
      continue;
    }
    const bool wide_end = !page.empty() && static_cast<unsigned char>(page.back()) >= 0x80;
    const bool wide_start = static_cast<unsigned char>(plain.front()) >= 0x80;
    if (!page.empty() && (paragraph || !wide_end || !wide_start)) page += ' ';
    page += plain;
    paragraph = false;
  }
  return texts;
}

std::string folded(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

class FaqSite : public Browser {
 protected:
  void SetUp() override {
    Browser::SetUp();
    if (IsSkipped()) return;
    for (const char* name : {"debian-faq.ja.txt", "faq.job"})
      std::filesystem::copy_file(std::string(RIVUVU_FIXTURES) + "/faq/" + name, dir_ / name);
    ASSERT_EQ(test::run_rivuvu({"faq.job"}, {.cwd = dir_.path()}).status, 0);
    const auto r = test::run_rivuvu({"--html", "FAQ.KMX", "site"}, {.cwd = dir_.path()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  TempDir dir_;
};

TEST_F(FaqSite, EveryPageIsHeadedTitledAndNamesWhereItLeads) {
  const auto shown = show_site(dir_, kDesktopWidth);
  ASSERT_GT(shown.size(), 170u);
  expect_pages_named(shown, "Debian GNU/Linux FAQ", dir_);
  EXPECT_EQ(shown.at("index.html").title, "Debian GNU/Linux FAQ (1/4)");
  EXPECT_EQ(shown.at("004.html").title, "1.1. この FAQ は何? - Debian GNU/Linux FAQ");
  // Its breadcrumb: the index, then the chapter.
  std::vector<std::string> crumbs;
  for (const NavLink& link : shown.at("004.html").nav)
    if (link.where == "crumb") crumbs.push_back(link.text);
  EXPECT_EQ(crumbs, (std::vector<std::string>{"Debian GNU/Linux FAQ", "第1章定義と概要"}));
}

TEST_F(FaqSite, AtPhoneWidthNoPageScrollsSideways) {
  const auto shown = show_site(dir_, kPhoneWidth);
  for (const auto& [name, page] : shown) {
    SCOPED_TRACE(name);
    EXPECT_GT(page.client_width, 300);
    EXPECT_LE(page.scroll_width, page.client_width);
    for (const auto& [kind, widths] : page.blocks)
      if (kind == "prose") {
        EXPECT_LE(widths.first, widths.second);
      }
  }
  screenshot(dir_ / "site/004.html", "html-faq-390.png", kPhoneWidth, 844);
}

// Three words of the FAQ, one of them cut across lines in places and one
// asked in capitals: the search lists exactly the pages whose text holds
// them, in file order, each with its passage and the word marked.
TEST_F(FaqSite, ASearchFindsExactlyThePagesThatHoldTheWord) {
  const card::CardIndex index = scan(dir_ / "FAQ.KMX");
  const std::vector<std::string> names = page_names(index);
  const std::vector<std::string> texts = search_texts(dir_ / "FAQ.KMX");
  ASSERT_EQ(texts.size(), names.size());
  for (const std::string word : {"インストール", "DPKG", "Free Software Foundation"}) {
    SCOPED_TRACE(word);
    std::vector<std::string> expected;
    for (size_t c = 0; c < texts.size(); ++c)
      if (folded(texts[c]).find(folded(word)) != std::string::npos) expected.push_back(names[c]);
    ASSERT_FALSE(expected.empty());
    const std::string dom = dom_of(dir_ / ("site/search.html?q=" + percent_encoded(word)));
    std::vector<std::string> found;
    static const std::regex result("<li><a href=\"([^\"]+)\">");
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), result); it != std::sregex_iterator(); ++it)
      found.push_back((*it)[1].str());
    EXPECT_EQ(found, expected);
    EXPECT_NE(dom.find("を含むページ: " + std::to_string(expected.size()) + " 件"), std::string::npos) << dom;
    const std::smatch timing = [&] {
      std::smatch m;
      std::regex_search(dom, m, std::regex("data-ms=\"([0-9.]+)\" data-page-ms=\"([0-9.]+)\""));
      return m;
    }();
    ASSERT_EQ(timing.size(), 3u) << dom;
    // Measured, not a goal of the test: the figures go into the log.
    std::fprintf(stderr, "search for %s: %zu pages, %s ms in the script, %s ms from the page's start\n",
                 word.c_str(), expected.size(), timing[1].str().c_str(), timing[2].str().c_str());
    RecordProperty("search_ms_" + std::to_string(word.size()), timing[1].str());
    const std::regex marked("<mark>([^<]*)</mark>");
    size_t marks = 0;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), marked); it != std::sregex_iterator(); ++it, ++marks)
      EXPECT_EQ(folded((*it)[1].str()), folded(word));
    EXPECT_EQ(marks, expected.size());
  }
  screenshot(dir_ / ("site/search.html?q=" + percent_encoded("パッケージ")), "html-search-1280.png", kDesktopWidth,
             800);
  screenshot(dir_ / ("site/search.html?q=" + percent_encoded("パッケージ")), "html-search-390.png", kPhoneWidth, 844);
}

// A question of nothing, of one character, of a word no page holds, and of
// markup: each gets a clear answer, and nothing of it runs.
TEST_F(FaqSite, EveryQuestionGetsAClearAnswerAndNothingRuns) {
  struct Case {
    std::string asked, answer;
  } cases[] = {
      {"", "検索する語を入れてください。"},
      {"%20%20", "検索する語を入れてください。"},
      {percent_encoded("の"), "「の」を含むページ: "},
      {percent_encoded("存在しない語"), "「存在しない語」を含むページはありません。"},
      {percent_encoded("<script>alert(1)</script>"), "「&lt;script&gt;alert(1)&lt;/script&gt;」を含むページはありません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const std::string dom = dom_of(dir_ / ("site/search.html?q=" + c.asked));
    EXPECT_NE(dom.find("<p id=\"status\" role=\"status\" data-ms"), std::string::npos) << dom;
    EXPECT_NE(dom.find(c.answer), std::string::npos) << dom;
    size_t scripts = 0;
    for (size_t at = dom.find("<script"); at != std::string::npos; at = dom.find("<script", at + 1)) ++scripts;
    EXPECT_EQ(scripts, 2u);  // the index and the search, the site's own
  }
}

TEST_F(Browser, AMergedFileAndMarkupInTheTextAndInTheSearch) {
  TempDir dir;
  std::filesystem::copy_file(std::string(RIVUVU_FIXTURES) + "/merge/AB_MERGED.KMX", dir / "AB.KMX");
  test::write_file(dir / "markup.kmx",
                   crlf(sj("#Filename:M.TXT\n\n^CS000\n\n<script>alert('run')</script> &amp;\n^LC001次^E\n^CE\n"
                           "^CS001\n\n<img src=x onerror=alert(1)>\n^CE\n")));
  for (const char* file : {"AB.KMX", "markup.kmx"})
    ASSERT_EQ(test::run_rivuvu({"--html", file, std::string(file) + ".site"}, {.cwd = dir.path()}).status, 0);
  EXPECT_NE(dom_of(dir / "AB.KMX.site/index.html").find(">Help</a>"), std::string::npos);
  const std::string index = dom_of(dir / "markup.kmx.site/index.html");
  EXPECT_NE(index.find("&lt;script&gt;alert('run')&lt;/script&gt; &amp;amp;"), std::string::npos) << index;
  EXPECT_EQ(index.find("<script"), std::string::npos) << index;
  const std::string page = dom_of(dir / "markup.kmx.site/001.html");
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  // The search's answers show the text as text too.
  for (const char* word : {"<script>", "onerror"}) {
    SCOPED_TRACE(word);
    const std::string dom = dom_of(dir / ("markup.kmx.site/search.html?q=" + percent_encoded(word)));
    EXPECT_NE(dom.find("を含むページ: 1 件"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("<img"), std::string::npos) << dom;
    size_t scripts = 0;
    for (size_t at = dom.find("<script"); at != std::string::npos; at = dom.find("<script", at + 1)) ++scripts;
    EXPECT_EQ(scripts, 2u) << dom;
    EXPECT_NE(dom.find("<mark>" + as_dom_text(word) + "</mark>"), std::string::npos) << dom;
  }
}

// Tables and drawings keep their columns and scroll inside themselves at
// phone width; prose and a long name in it wrap; no page scrolls sideways.
TEST_F(Browser, AtPhoneWidthTablesScrollInsideAndProseWraps) {
  TempDir dir;
  std::string table = "┌";
  for (int i = 0; i < 40; ++i) table += "─";
  table += "┐\n│";
  for (int i = 0; i < 40; ++i) table += "表";
  table += "│\n└";
  for (int i = 0; i < 40; ++i) table += "─";
  table += "┘\n";
  test::write_file(dir / "t.kmx",
                   crlf(sj("#Filename:T.TXT\n\n^CS000\n\n表のあるカード\nこの行は散文で、電話の幅では折り返されます。"
                           "この行は散文で、電話の幅では折り返されます。\n"
                           "http://www.example.org/a/very/long/name/without/any/blank/in/it/at/all/index.html\n\n" +
                           table + "^CE\n")));
  ASSERT_EQ(test::run_rivuvu({"--html", "t.kmx", "site"}, {.cwd = dir.path()}).status, 0);
  const auto shown = show_site(dir, kPhoneWidth);
  const Shown& page = shown.at("index.html");
  EXPECT_LE(page.scroll_width, page.client_width);
  ASSERT_EQ(page.blocks.size(), 2u);
  EXPECT_EQ(page.blocks[0].first, "prose");
  EXPECT_LE(page.blocks[0].second.first, page.blocks[0].second.second);
  EXPECT_EQ(page.blocks[1].first, "wide");
  EXPECT_GT(page.blocks[1].second.first, page.blocks[1].second.second);  // it scrolls inside itself
  for (const auto& [name, other] : shown) EXPECT_LE(other.scroll_width, other.client_width) << name;
  screenshot(dir / "site/index.html", "html-table-390.png", kPhoneWidth, 600);
}

}  // namespace
}  // namespace rivuvu
