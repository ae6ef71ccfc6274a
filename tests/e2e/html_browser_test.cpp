// The exported sites in a real browser, headless: every link of every page
// leads to a page that exists, each card's text shows as Unicode, document
// text that looks like markup stays text, and a screenshot of the example's
// index page is kept in the build folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "card/card_scan.h"
#include "platform/encoding.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::sj;
using test::TempDir;

// The browser: RIVUVU_CHROMIUM, else chromium on PATH.
std::string find_chromium() {
  // A variable that is set but empty counts as unset, and the search goes on to PATH. A value that
  // is set is returned without a check that it can be run.
  if (const char* set = std::getenv("RIVUVU_CHROMIUM"); set && *set) return set;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // Going on while start equals the size lets the last entry be handled like the others. For
  // "/a:/b", of size 5, start goes 0, 3, 6: the second search finds no colon, min turns npos into
  // 5, and 6 ends the loop.
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    // The order of folders in PATH counts before the order of these names: chromium-browser in an
    // earlier folder wins over chromium in a later one.
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// SetUp finds the browser or ends the test, so the helpers below can rely on chromium_ being set.
// visit_site goes through dom_of, and dom_of through run, with a new browser process for each
// page.
class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = find_chromium();
    if (chromium_.empty()) {
      // With CI set, a missing browser must not pass unnoticed as a skipped test, so it is a
      // failure there. Either way the test body does not run.
      if (std::getenv("CI")) FAIL() << "chromium is not installed (Debian: apt-get install chromium)";
      GTEST_SKIP() << "chromium is not installed (Debian: apt-get install chromium); "
                      "set RIVUVU_CHROMIUM to use another one";
    }
  }

  // Runs the browser headless on one page with the extra arguments.
  test::RunResult run(const std::string& page, std::vector<std::string> extra) {
    // A fresh profile for each call keeps runs from sharing state. It is also the browser's HOME,
    // and has to exist until the process has ended.
    TempDir profile;
    std::vector<std::string> args = {"--headless", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + profile.path()};
    if (::geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox refuses to run as root
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("file://" + page);
    // The helper that starts rivuvu serves for the browser too, since options.binary names the
    // program to run.
    return test::run_rivuvu(args, {.binary = chromium_, .env = {{"HOME", profile.path()}}, .timeout_seconds = 120});
  }

  // The DOM is what the browser made of the page, so markup that came alive shows as elements and
  // text that stayed text shows escaped. EXPECT is used because ASSERT needs a function that
  // returns void.
  std::string dom_of(const std::string& page) {
    const test::RunResult r = run(page, {"--dump-dom"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // Opens every page of a site; every link must lead to a page of it.
  // Returns each page's DOM by name.
  std::map<std::string, std::string> visit_site(const std::string& site) {
    std::map<std::string, std::string> doms;
    // Group 1 is the page and group 2 the fragment: "001.html#a" gives "001.html", while "#a"
    // gives an empty group 1, which means the page itself.
    const std::regex href("href=\"([^\"#]*)(#[^\"]*)?\"");
    for (const std::string& name : test::list_dir(site)) {
      if (!name.ends_with(".html")) continue;
      const std::string dom = dom_of(site + "/" + name);
      EXPECT_NE(dom.find("</html>"), std::string::npos) << name;
      // Text that reads "<script" is serialized as "&lt;script", so a match here can only be a
      // real element.
      EXPECT_EQ(dom.find("<script"), std::string::npos) << name;
      for (std::sregex_iterator it(dom.begin(), dom.end(), href), end; it != end; ++it) {
        const std::string target = (*it)[1].str().empty() ? name : (*it)[1].str();
        EXPECT_TRUE(test::file_exists(site + "/" + target)) << name << " links " << target;
      }
      doms[name] = dom;
    }
    return doms;
  }

  std::string chromium_;
};

// Text as the browser's DOM serializes it.
std::string as_dom_text(const std::string& utf8) {
  // One pass over the input, so the "&" of an entity just added is not escaped again: "a<b&c"
  // becomes "a&lt;b&amp;c". Bytes of multi-byte UTF-8 characters are 0x80 or above and match none
  // of the three.
  std::string out;
  for (char c : utf8) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

TEST_F(Browser, TheExamplesSiteShowsEveryCardAndEveryLinkLeadsToAPage) {
  TempDir dir;
  for (const char* name : {"manual.txt", "manual.job"})
    std::filesystem::copy_file(std::string(RIVUVU_EXAMPLES) + "/" + name, dir / name);
  ASSERT_EQ(test::run_rivuvu({"manual.job"}, {.cwd = dir.path()}).status, 0);
  const auto r = test::run_rivuvu({"--html", "manual.kmx", "site"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doms = visit_site(dir / "site");

  // Each card's first text line, read from the card file, in its page.
  card::LineReader reader;
  ASSERT_EQ(reader.open(dir / "manual.kmx"), "");
  // The scan needs somewhere to report to; the findings are dropped because this test wants just
  // the index of cards.
  struct Quiet : card::Reporter {
    void report(uint64_t, card::Severity, const std::string&) override {}
  } quiet;
  const card::CardIndex index = card::scan_card_file(reader, quiet);
  // A fixed count keeps the loop below from passing on an empty or shortened index.
  ASSERT_EQ(index.cards.size(), 9u);
  for (size_t c = 0; c < index.cards.size(); ++c) {
    // The first card's page is index.html; the others are named after their card number, such as
    // 001.html.
    const std::string page = c == 0 ? "index.html" : card::number_text(index.number(c)) + ".html";
    // Titles are in the card file's encoding, and the conversion may give no value, so the result
    // is checked before it is dereferenced.
    const auto title = platform::cp932_to_utf8(index.cards[c].title);
    ASSERT_TRUE(title && !title->empty()) << page;
    ASSERT_TRUE(doms.count(page)) << page;
    EXPECT_NE(doms.at(page).find(as_dom_text(*title)), std::string::npos) << page << ": " << *title;
  }
  EXPECT_NE(doms.at("index.html").find("この手引きは RIVuvu の見本の文書です。"), std::string::npos);
  EXPECT_NE(doms.at("contents.html").find("■3. 用語集"), std::string::npos);

  const std::string shot = std::string(RIVUVU_BUILD_DIR) + "/html-index.png";
  // A screenshot left by an earlier run would satisfy the check below even if the browser wrote
  // nothing now.
  std::filesystem::remove(shot);
  const test::RunResult s =
      run(dir / "site/index.html", {"--screenshot=" + shot, "--window-size=720,560", "--hide-scrollbars"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_TRUE(test::read_file(shot).starts_with("\x89PNG")) << shot;
}

TEST_F(Browser, AMergedFileAndMarkupInTheText) {
  TempDir dir;
  std::filesystem::copy_file(std::string(RIVUVU_FIXTURES) + "/merge/AB_MERGED.KMX", dir / "AB.KMX");
  // The first card holds a script element and an "&amp;" that is already written as an entity, the
  // second an image with an event handler. The link from card 000 to 001 gives visit_site a target
  // to follow.
  test::write_file(dir / "markup.kmx",
                   crlf(sj("#Filename:M.TXT\n\n^CS000\n\n<script>alert('run')</script> &amp;\n^LC001次^E\n^CE\n"
                           "^CS001\n\n<img src=x onerror=alert(1)>\n^CE\n")));
  for (const char* file : {"AB.KMX", "markup.kmx"})
    ASSERT_EQ(test::run_rivuvu({"--html", file, std::string(file) + ".site"}, {.cwd = dir.path()}).status, 0);
  const auto merged = visit_site(dir / "AB.KMX.site");
  EXPECT_NE(merged.at("index.html").find("FileList"), std::string::npos);
  EXPECT_NE(merged.at("index.html").find(">Help</a>"), std::string::npos);
  const auto markup = visit_site(dir / "markup.kmx.site");
  // The "&amp;" of the document must come out as "&amp;amp;": the reader sees the five characters
  // that were typed, not a lone "&".
  EXPECT_NE(markup.at("index.html").find("&lt;script&gt;alert('run')&lt;/script&gt; &amp;amp;"), std::string::npos)
      << markup.at("index.html");
  // An image element would be serialized with a plain "<img"; as text it has "&lt;" in front,
  // which the next check looks for.
  EXPECT_EQ(markup.at("001.html").find("<img"), std::string::npos);
  EXPECT_NE(markup.at("001.html").find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
}

}  // namespace
}  // namespace rivuvu
