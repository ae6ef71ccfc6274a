// The checker on small broken card files, one fault each, and on the card
// files that the program itself writes, which must check clean.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "card/link_line_cases.h"
#include "check/card_check.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::sj;
using test::TempDir;

struct Checked {
  int status;
  std::string report;
};

// The bytes reach the disk as they are given, so a caller that wants CR LF line ends or Shift-JIS
// text applies crlf or sj first. The fixed name c.kmx matters too: the tests look for it at the
// head of the report lines.
Checked check_bytes(const TempDir& dir, const std::string& bytes) {
  const std::string path = dir / "c.kmx";
  test::write_file(path, bytes);
  std::ostringstream out;
  const int status = check::check_card_files({path}, out);
  return {status, out.str()};
}

// The lines of a report that name a problem (all but the summary).
std::vector<std::string> problems(const std::string& report) {
  // Keeps the problem lines in the order of the report. The summary falls out because both markers
  // need a colon on each side of the word, and "c.kmx: 3 cards, 0 errors, 1 warnings" has neither
  // ": error: " nor ": warning: ".
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);)
    if (line.find(": error: ") != std::string::npos || line.find(": warning: ") != std::string::npos)
      lines.push_back(line);
  return lines;
}

// Two cards, the top one linking the other: the base of the broken files.
const std::string kGood = "#Filename:A.TXT\n\n^CS000\n\nTop\n^LC001Sub^E\n^CE\n^CS001\n\nSub\n^CE\n";

struct BrokenCase {
  const char* name;
  std::string bytes;     // the whole file
  // The test puts this between the file's path and a closing ": ", so it must match the report
  // letter for letter. Its last word also decides which status the test expects.
  const char* where;     // "LINE: error" or "LINE: warning"
  const char* text;      // part of the problem's text
};

// Replaces the first match only, and `from` has to occur in the text: otherwise find gives npos
// and replace throws std::out_of_range. "Sub\r\n^CE" therefore picks the text line of card 001,
// since the earlier "Sub" in the link line is followed by "^E".
std::string with(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

std::vector<BrokenCase> broken_cases() {
  const std::string good = crlf(kGood);
  // Converted once here, so every `from` text below that spans a line end has to spell it "\r\n".
  return {
      {"lone_line_feed", with(good, "Top\r\n", "Top\n"), "5: error", "line feed alone"},
      {"carriage_return_inside", with(good, "Top", "T\rop"), "5: error", "carriage return inside the line (byte 2)"},
      {"no_last_line_end", good.substr(0, good.size() - 2), "11: warning", "no line end"},
      {"no_header", with(good, "#Filename:A.TXT", "A.TXT"), "1: error", "not the header line"},
      {"start_before_end", with(good, "^CE\r\n^CS001", "^CS001"), "7: error", "before the end line of card 000 (line 3)"},
      {"end_without_card", good + crlf("^CE\n"), "12: error", "card end line with no open card"},
      {"text_outside", with(good, "^CS001", "stray\r\n^CS001"), "8: error", "text outside any card (line 8)"},
      {"text_after_last_card", good + crlf("tree\nmore\n"), "12: warning", "text after the last card (lines 12 to 13)"},
      {"four_digit_card", with(good, "^CS001", "^CS0001"), "8: error", "card number 001 has 4 digits, not 3"},
      {"two_digit_link", with(good, "^LC001Sub", "^LC01Sub"), "6: error", "card number 001 has 2 digits"},
      {"first_card_not_000", with(good, "^CS000", "^CS002"), "3: error", "the first card is 002"},
      {"popup_outside_range", with(good, "Sub\r\n^CE", "Sub ^P30\r\n^CE"), "10: error", "popup code 30 is outside 00 to 29"},
      {"link_to_no_card", with(good, "Top\r\n", "see ^LC007here^E\r\n"), "5: error", "link to card 007, which no card carries"},
      // "タ" is 0x83 0x5E: its second byte is a caret that opens no code,
      // and the caret right after it opens one.
      {"code_after_a_caret_second_byte", with(good, "Top", "\x83\x5E^LP05"), "5: error",
       "popup link to popup 05, which no popup code has"},
      {"popup_link_to_no_popup", with(good, "Top", "Top ^LP05"), "5: error", "popup link to popup 05, which no popup code has"},
      {"link_without_end", with(good, "Top", "Top ^LC001x"), "5: error", "link to card 001 has no \"^E\""},
      {"two_cards_one_number",
       with(good, "Sub\r\n^CE", "Sub\r\n^LC001Again^E\r\n^CE") + crlf("^CS001\n\nAgain\n^CE\n"),
       "13: error", "card number 001 is carried by line 8 and line 13"},
      {"unreached_card", with(good, "^LC001Sub^E\r\n", ""), "7: warning", "card 001 is reached by no chain of links from card 000"},
      {"line_over_79_bytes", with(good, "Top", std::string(80, 'x')), "5: warning", "text line of 80 bytes"},
      {"not_shift_jis", with(good, "Top", "To\xFF"), "5: error", "byte 0xFF at byte 3 is not Shift-JIS"},
      {"character_split", with(good, "Top", "Top\x88"), "5: error", "split across two lines (byte 4)"},
      {"page_full", with(good, "Sub\r\n^CE", "Sub\r\n" + [] {
                           // Sixty lines of 75 bytes make the card too full while each line stays
                           // under the 79 bytes past which a line gets a warning of its own. The
                           // expected 4560 is 60 times 76.
                           std::string lines;
                           for (int i = 0; i < 60; ++i) lines += std::string(75, 'y') + "\r\n";
                           return lines;
                         }() + "^CE"),
       "8: warning", "holds 4560 counted bytes"},
      {"block_without_end_line",
       with(good, "Sub\r\n^CE", sj("Sub\r\n\r\n ^LC002<続く>^E\r\nmore\r\n^CE")) + crlf("^CS002\n\nx\n^CE\n"),
       "13: error",
       "continuation block (line 12) is not whole: the card end line must follow"},
      {"block_wrong_back_link",
       with(good, "Sub\r\n^CE\r\n", sj("Sub\r\n\r\n ^LC002<続く>^E\r\n^CE\r\n\r\n^CS002\r\n ^LC000<戻る>^E\r\n^CE\r\n")),
       "16: error", "the back link leads to card 000, not to card 001 just closed"},
      {"bracket_in_card_file", with(good, "^LC001Sub", "^LC[001]Sub"), "6: error", "in brackets in a card file"},
  };
}

TEST(CardCheck, ReportsEachFaultAtItsLine) {
  for (const BrokenCase& c : broken_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Checked r = check_bytes(dir, c.bytes);
    const std::vector<std::string> found = problems(r.report);
    // An assertion that ends the test, because the checks below read found[0]. The exact count
    // also catches a fault that sets off a second, misleading problem.
    ASSERT_EQ(found.size(), 1u) << r.report;
    // rfind with position 0 can match only at the start of the string, so this asks whether the
    // problem begins with, for example, "c.kmx:5: error: " after the folder.
    EXPECT_EQ(found[0].rfind(dir / "c.kmx:" + c.where + ": ", 0), 0u) << found[0];
    EXPECT_NE(found[0].find(c.text), std::string::npos) << found[0];
    // A warning alone leaves the status at kClean; only an error changes it.
    const bool error = std::string(c.where).ends_with("error");
    EXPECT_EQ(r.status, error ? check::kHasErrors : check::kClean);
  }
}

TEST(CardCheck, TheSharedLinkLines) {
  for (const test::LinkLineCase& c : test::kLinkLineCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Checked r = check_bytes(dir, crlf(with(kGood, "Top", std::string(c.line))));
    EXPECT_EQ(r.status, c.clean ? check::kClean : check::kHasErrors) << r.report;
  }
}

TEST(CardCheck, ContinuationCardSharingANumberIsAWarningNamingBothLines) {
  TempDir dir;
  // The top card goes on in card 001, and a heading card is 001 too.
  const Checked r = check_bytes(
      dir, crlf(sj("#Filename:A.TXT\n\n^CS000\n\nTop\n\n ^LC001<続く>^E\n^CE\n\n^CS001\n ^LC000<戻る>^E\n"
                   "^LC001Sub^E\n^CE\n^CS001\n\nSub\n^CE\n")));
  EXPECT_EQ(r.status, check::kClean) << r.report;
  EXPECT_NE(r.report.find(":14: warning: card number 001 is carried by line 10 and line 14, one a "
                          "continuation card"),
            std::string::npos)
      << r.report;
  EXPECT_NE(r.report.find("c.kmx: 3 cards, 0 errors, 1 warnings\n"), std::string::npos) << r.report;
}

TEST(CardCheck, EveryFaultAtOnceIsReportedInOneRun) {
  TempDir dir;
  std::string all;
  for (const BrokenCase& c : broken_cases()) all += c.bytes;
  const Checked r = check_bytes(dir, all);
  EXPECT_EQ(r.status, check::kHasErrors);
  // A lower bound, not a sum, because the joined files affect each other: they repeat card
  // numbers, and the file without a last line end runs into the next, so its "^CE" shares a line
  // with "A.TXT". Thirty is still more than the 25 cases, so a checker that stopped early would
  // fail.
  EXPECT_GT(problems(r.report).size(), 30u);
  EXPECT_NE(r.report.find(" errors, "), std::string::npos);
}

TEST(CardCheck, ALongLineOfLinksWithoutEndsTakesOnePass) {
  TempDir dir;
  // 50 000 links, none ended: the first label runs to the end of the line
  // and holds the others, which are its text.
  std::string line;
  // Gives 300 000 bytes on one line. If each code looked for its own "^E", nearly all of that
  // would be read again for each link.
  for (int i = 0; i < 50000; ++i) line += "^LC001";
  const Checked r = check_bytes(dir, crlf(kGood).insert(crlf(kGood).find("Top"), line));
  EXPECT_EQ(r.status, check::kHasErrors);
  // One error in the summary, not 50 000, shows that the first link took the others as its label.
  // No time is measured.
  EXPECT_NE(r.report.find("c.kmx: 2 cards, 1 errors, 2 warnings\n"), std::string::npos)
      << r.report.substr(r.report.size() - 200);
}

TEST(CardCheck, FilesThatAreNoCardFiles) {
  TempDir dir;
  // The binary case passes its length of 8 because the text holds zero bytes, at which a plain C
  // string would end. Its literal is split after "\x7f" since the E that follows would otherwise
  // be read as another hex digit.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"plain_text", crlf("just some text\nand more\n")},
               {"binary", std::string("\x7f" "ELF\0\0\x01\x02", 8)},
               {"empty", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Checked r = check_bytes(dir, c.bytes);
    EXPECT_EQ(r.status, check::kHasErrors);
    ASSERT_EQ(problems(r.report).size(), 1u) << r.report;
    EXPECT_NE(r.report.find(": error: not a card file"), std::string::npos) << r.report;
  }
  std::ostringstream out;
  // Both paths go into one call, so the messages below also show that the folder does not stop the
  // run before the missing file. Neither message has a line number, as no line was read.
  EXPECT_EQ(check::check_card_files({dir.path(), dir / "missing.kmx"}, out), check::kUnreadable);
  EXPECT_NE(out.str().find(dir.path() + ": error: cannot be read: is a folder\n"), std::string::npos);
  EXPECT_NE(out.str().find("missing.kmx: error: cannot be read: " + test::kNoSuchFile + "\n"),
            std::string::npos);
}

TEST(CardCheck, TheProgramsOwnCardFilesCheckClean) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(RIVUVU_FIXTURES)) {
    const std::string path = entry.path().string();
    if (path.ends_with(".kmx") || path.ends_with(".src") || path.ends_with(".KMX")) files.push_back(path);
  }
  // Guards against a pass that proves nothing, should the fixture folder be empty or the suffixes
  // above stop matching.
  ASSERT_GE(files.size(), 10u);
  std::ostringstream out;
  EXPECT_EQ(check::check_card_files(files, out), check::kClean) << out.str();
  EXPECT_EQ(out.str().find(": error: "), std::string::npos) << out.str();
}

TEST(CardCheck, TheExamplesCardFilesCheckCleanThroughTheBinary) {
  TempDir dir;
  // The job writes its card files into the folder it runs in, so it works on copies and the
  // examples folder stays as it was.
  for (const char* name : {"manual.txt", "manual.job"})
    std::filesystem::copy_file(std::string(RIVUVU_EXAMPLES) + "/" + name, dir / name);
  ASSERT_EQ(test::run_rivuvu({"manual.job"}, {.cwd = dir.path()}).status, 0);
  const std::string before = test::read_file(dir / "manual.kmx");
  const auto r = test::run_rivuvu({"--check", "manual.kmx", "manual.src"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Compares the whole output, which is stricter than the status: a single warning would leave the
  // status at 0 but fail here.
  EXPECT_EQ(r.out,
            "manual.kmx: 9 cards, 0 errors, 0 warnings\nmanual.src: 9 cards, 0 errors, 0 warnings\n");
  // Checking must not write to the card file, so its bytes are compared with those read before the
  // check.
  EXPECT_EQ(test::read_file(dir / "manual.kmx"), before);
  EXPECT_EQ(test::run_rivuvu({"--check"}, {.cwd = dir.path()}).status, 2);
}

}  // namespace
}  // namespace rivuvu
