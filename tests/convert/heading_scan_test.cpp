/*
 * Tests how scan_headings turns the lines of a document into a card table: which lines become
 * cards, with what level, number and title, and when the scan ends in a fatal error. Most tests
 * put a document into a ScanRun, set patterns and lists on its job, call scan() and compare the
 * table, often cut down to level and number. The job must be filled in before scan() is called.
 * Numbers are forecasts: text that fills a page uses up a number too, so a heading's number can
 * run ahead of its place in the table.
 */
#include "convert/heading_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fatal.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::sj;
using test::TempDir;

// The part of a table entry that the numbering tests compare; titles are left out and have a test
// of their own.
struct Card {
  int level;
  int number;
  bool operator==(const Card&) const = default;
};

// Lets a failed EXPECT_EQ print readable cards instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Card& c) {
  return os << "{level " << c.level << ", number " << c.number << "}";
}

// A run whose job reads `document` from a fresh folder.
struct ScanRun {
  TempDir dir;
  platform::MemoryConsole console;
  rivuvu::Run run;
  CardTable table;  // what the last scan found

  // Replaces the table of an earlier scan, so a test can change the job and scan again on the same
  // document.
  void scan() { table = scan_headings(run, platform::TextCode::Cp932).cards; }

  // The run keeps the address of this object's own console, so a copied ScanRun would still point
  // to the console of the original.
  explicit ScanRun(const std::string& document) {
    test::write_file(dir / "doc.txt", document);
    run.console = &console;
    run.job.document_path = dir / "doc.txt";
  }
  std::vector<Card> cards() const {
    std::vector<Card> out;
    for (const auto& c : table) out.push_back({c.level, c.number});
    return out;
  }
};

// `n` lines that count 100 bytes each.
std::string filler(int n) {
  // 99 letters and the line feed make the 100, so 44 of these lines count 4400.
  std::string text;
  for (int i = 0; i < n; ++i) text += std::string(99, 'x') + "\n";
  return text;
}

TEST(HeadingScan, NumbersHeadingsAndForecastPages) {
  struct Case {
    const char* what;
    std::string document;
    std::vector<HeadingPattern> patterns;
    std::vector<std::string> cut_list, pass_list;
    std::vector<LineRange> ranges;
    std::vector<Card> cards;
  };
  const std::vector<HeadingPattern> levels = {{"#", 0}, {"=", 1}, {"-", 2}};
  // Numbers start at 0. In the 4500 case the full page takes number 1, so "=b" gets 2; with one
  // byte less it gets 1. With 4600 bytes ahead of the first heading, number 0 is already used up
  // and "#a" gets 1.
  const std::vector<Case> cases = {
      {"no heading", "text\nmore\n", levels, {}, {}, {}, {}},
      {"headings only", "#a\n=b\n=c\n-d\n", levels, {}, {}, {}, {{0, 0}, {1, 1}, {1, 2}, {2, 3}}},
      {"the first matching pattern decides", "AB x\n", {{"A", 1}, {"AB", 2}}, {}, {}, {},
       {{1, 0}}},
      {"a pass-list string refuses the match and no later pattern is tried",
       "ABC\nABD\n", {{"AB", 1}, {"A", 2}}, {}, {"ABC"}, {}, {{1, 0}}},
      {"a cut-list string refuses the match", "=cut\n=keep\n", levels, {"=c"}, {}, {},
       {{1, 0}}},
      {"case and blanks count", "= b\n=B\n", {{"=b", 1}}, {}, {}, {}, {}},
      {"a tab matches a blank of a pattern", "=\tb\n", {{"= b", 1}}, {}, {}, {}, {{1, 0}}},
      // The heading counts 3; 44 lines of 100 and one of 97 reach 4500.
      {"a page count of exactly 4500 reserves a number",
       "#a\n" + filler(44) + std::string(96, 'y') + "\n=b\n", levels, {}, {}, {},
       {{0, 0}, {1, 2}}},
      {"4499 reserves none", "#a\n" + filler(44) + std::string(95, 'y') + "\n=b\n", levels, {},
       {}, {}, {{0, 0}, {1, 1}}},
      {"4600 bytes before the first heading", filler(46) + "#a\n", levels, {}, {}, {},
       {{0, 1}}},
      {"refused headings count toward the page", "#a\n" + filler(44) + "=cut" +
       std::string(92, 'y') + "\n=b\n", levels, {"=c"}, {}, {}, {{0, 0}, {1, 2}}},
      {"a line range hides headings and their bytes", filler(50) + "#a\n=b\n", levels, {}, {},
       {{1, 52}}, {{1, 0}}},
      {"the end line of a range is read", "#a\n=b\n=c\n", levels, {}, {}, {{1, 3}}, {{1, 0}}},
      {"a 1500-byte line is read as two lines", std::string(1023, 'x') + "=b" +
       std::string(475, 'y') + "\n=c\n", levels, {}, {}, {}, {{1, 0}, {1, 1}}},
      {"a line feed cut off by the read size is a line of its own",
       std::string(1023, 'x') + "\n=b\n", {{"", 1}}, {}, {}, {}, {{1, 0}, {1, 1}, {1, 2}}},
  };
  for (const auto& c : cases) {
    // A fresh run for each case, so that no ranges or cards carry over from the case before.
    ScanRun s(crlf(c.document));
    s.run.job.patterns = c.patterns;
    s.run.job.cut_list = c.cut_list;
    s.run.job.pass_list = c.pass_list;
    for (const auto& r : c.ranges) s.run.job.ranges[s.run.job.range_count++] = r;
    s.scan();
    EXPECT_EQ(s.cards(), c.cards) << c.what;
  }
}

// With DIGIT=, the pattern that matches the most of a line decides whatever
// its place, and pass-list strings hold the wildcard too; cut-list strings
// stay plain prefixes.
TEST(HeadingScan, WithADigitWildcardTheLongestMatchDecides) {
  // "1.1 sub" fits "#." with two bytes and "#.#" with three, so it gets level 2 although "#."
  // stands earlier in the list. "9.9 passed" is refused by "9.#" and "2.2.2 cut" by "2.2.2 c". The
  // cut string "#." refuses nothing here; read as a wildcard it would drop every numbered line.
  ScanRun s(crlf("Top\n1. one\n1.1 sub\n1.1.1 deep\n12.3 sub\n9.9 passed\n2.2.2 cut\n"));
  s.run.job.patterns = {{"Top", 0}, {"#.#.#", 3}, {"#.", 1}, {"#.#", 2}};
  s.run.job.pass_list = {"9.#"};
  s.run.job.cut_list = {"2.2.2 c", "#."};
  s.run.job.digit_wildcard = '#';
  s.scan();
  EXPECT_EQ(s.cards(), (std::vector<Card>{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {2, 4}}));
  // Without the key, the same patterns are prefixes taken in their order.
  s.run.job.digit_wildcard = 0;
  s.run.job.pass_list.clear();
  s.scan();
  // No line begins with a literal "#", so only "Top" is left, and its number shows that a second
  // scan counts from 0 again.
  EXPECT_EQ(s.cards(), (std::vector<Card>{{0, 0}}));
}

// Two tabs match the two blanks of the first pattern, and each tab of the title becomes one blank
// rather than being expanded to a tab stop. Leading blanks stay; the line end goes. In the long
// line the first 1023 bytes are read on their own, so the title begins at "=b".
TEST(HeadingScan, TitlesAreTheTrimmedHeadingLines) {
  ScanRun s(crlf("\t\t" + sj("●見出し\tです") + "\n" + std::string(1023, 'x') + "=b" +
                 std::string(475, 'y') + "\n"));
  s.run.job.patterns = {{"  " + sj("●"), 1}, {"=", 2}};
  s.scan();
  ASSERT_EQ(s.table.size(), 2u);
  EXPECT_EQ(s.table[0].title, "  " + sj("●見出し です"));
  EXPECT_EQ(s.table[1].title, "=b" + std::string(475, 'y'));
}

// No patterns are set, so the marks depend on lines read and not on headings. 150 lines give two
// marks: a hundred that is only begun counts as well.
TEST(HeadingScan, MarksEveryHundredLines) {
  std::string lines;
  for (int i = 0; i < 150; ++i) lines += "line\n";
  ScanRun s(lines);
  s.scan();
  EXPECT_EQ(s.console.err_text, "..");
}

// Checks both sides of the limit: 999 headings pass and one more is fatal. The 999 lines count
// only 1998 bytes together, less than a page, so no number is reserved and the last one is 998.
TEST(HeadingScan, StopsAtTheThousandthHeading) {
  std::string headings;
  for (int i = 0; i < 999; ++i) headings += "#\n";
  {
    ScanRun s(headings);
    s.run.job.patterns = {{"#", 1}};
    s.scan();
    // An assertion that ends the test, since back() on an empty table would be undefined.
    ASSERT_EQ(s.table.size(), 999u);
    EXPECT_EQ(s.table.back().number, 998);
  }
  ScanRun s(headings + "#\n");
  s.run.job.patterns = {{"#", 1}};
  test::expect_fatal(ErrorKind::Else, sj("カードが1000枚を越えました"), [&] { s.scan(); },
                     "the thousandth heading");
}

// A folder given as the document must fail in the same way as a missing file, with the path as the
// error text. On some hosts a folder can be opened for reading and fails only at the first read,
// so checking the open alone may not catch it.
TEST(HeadingScan, AMissingDocumentIsAFileOpenError) {
  TempDir dir;
  platform::MemoryConsole console;
  rivuvu::Run run;
  run.console = &console;
  for (const std::string& path : {dir / "missing.txt", dir.path()}) {
    run.job.document_path = path;
    test::expect_fatal(ErrorKind::FileOpen, path, [&] { scan_headings(run, platform::TextCode::Cp932); }, path);
  }
}

}  // namespace
}  // namespace rivuvu
