/*
 * Turns each fixture folder into a Case and holds what a run of it gave against the expected
 * files. The folder's name, the presence of expected.src and the lines of its options file fill
 * the Case; a host's test then runs it and hands the outcome to the final check. Faults in an
 * options file are only gathered while reading and fail the test in that check.
 */
#include "fixture_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace rivuvu::test {
namespace {

// As the console shows them under LC_ALL=C (UTF-8), into a pipe: no colours.
const std::string kPageSplitWarning =
    "\n注意:ＫＭＸ仕様を越えたので自動分割したページがあります.\n"
    "     動作安定のためにソースファイルを作成し,コンパイルすることを薦めます.\n";
const std::string kLongLineWarning =
    "\n注意:ＫＭＸ仕様を越えたので自動改行した行があります.\n"
    "     80行を越えている行をＤＯＣファイルで確認して下さい.\n";

// What the three warnings of the links written begin with.
const std::string kSharedNumbersWarning = "\n注意:番号が重なるカードがあります (カード ";
// No options key stands for this warning, so a case that prints it fails.
const std::string kPast999Warning = "\n注意:カード番号が 999 を越えました (最大 ";
const std::string kUnreachedWarning = "\n注意:どのリンクからもたどれないカードがあります (カード ";

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Strips spaces alone: a tab or a carriage return stays, so a marks line ending in CR LF would not
// match.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

Case case_of_folder(const std::filesystem::path& folder) {
  Case c;
  c.folder = folder.filename().string();
  c.with_source = std::filesystem::exists(folder / "expected.src");
  const std::filesystem::path options = folder / "options";
  if (!std::filesystem::exists(options)) return c;
  std::istringstream lines(fixture_bytes(options.string()));
  for (std::string line; std::getline(lines, line);) {
    // The first equals sign splits the line, so "settings = ZERID=true" gives the key "settings"
    // and the value "ZERID=true". A line without one is skipped.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, equals)), value = trimmed(line.substr(equals + 1));
    // The names are looked for anywhere in the value, and a second warnings line replaces the
    // flags of the first.
    if (key == "warnings") {
      c.page_split_warning = holds(value, "page-split");
      c.long_line_warning = holds(value, "long-line");
      c.shared_numbers_warning = holds(value, "shared-numbers");
      c.unreached_warning = holds(value, "unreached");
    } else if (key == "marks") {
      c.marks = value;
    } else if (key == "settings") {
      c.settings = value + "\n";
    } else {
      c.unknown_keys.push_back(key);
    }
  }
  return c;
}

}  // namespace

void PrintTo(const Case& c, std::ostream* os) { *os << c.folder; }

std::string fixture_folder() { return std::string(RIVUVU_FIXTURES) + "/convert/"; }

std::vector<Case> fixture_cases() {
  std::vector<Case> cases;
  for (const auto& entry : std::filesystem::directory_iterator(fixture_folder()))
    if (entry.is_directory()) cases.push_back(case_of_folder(entry.path()));
  // The directory iterator gives no fixed order.
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.folder < b.folder; });
  return cases;
}

std::string fixture_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void expect_case_outcome(const Case& c, const CaseOutcome& outcome) {
  EXPECT_TRUE(c.unknown_keys.empty()) << "unknown keys in options: " << ::testing::PrintToString(c.unknown_keys);
  const std::string fixture = fixture_folder() + c.folder + "/";
  // Ends this function at a failed run, whose files would only add noise.
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "") << "the carriage return goes to a terminal only";
  EXPECT_EQ(outcome.kmx, fixture_bytes(fixture + "expected.kmx"));
  if (c.with_source) {
    EXPECT_EQ(outcome.src, fixture_bytes(fixture + "expected.src"));
  }
  // The line feeds around the marks make the whole line count: ".o" is sought as "\n\n.o\n", which
  // "..o" does not hold.
  EXPECT_TRUE(holds(outcome.err, "\n\n" + c.marks + "\n")) << outcome.err;
  // Comparing the two truth values fails on an unexpected warning as well as on a missing one.
  EXPECT_EQ(holds(outcome.err, kPageSplitWarning), c.page_split_warning) << outcome.err;
  EXPECT_EQ(holds(outcome.err, kLongLineWarning), c.long_line_warning) << outcome.err;
  EXPECT_EQ(holds(outcome.err, kSharedNumbersWarning), c.shared_numbers_warning) << outcome.err;
  EXPECT_FALSE(holds(outcome.err, kPast999Warning)) << outcome.err;
  EXPECT_EQ(holds(outcome.err, kUnreachedWarning), c.unreached_warning) << outcome.err;
  // The warnings that are there come in one order: the page split, the long
  // lines, then those of the links written.
  size_t last = 0;
  // An absent warning leaves the last position as it was, so those present are still compared with
  // each other.
  for (const std::string* warning :
       {&kPageSplitWarning, &kLongLineWarning, &kSharedNumbersWarning, &kUnreachedWarning}) {
    const size_t at = outcome.err.find(*warning);
    if (at == std::string::npos) continue;
    EXPECT_GE(at, last) << outcome.err;
    last = at;
  }
}

}  // namespace rivuvu::test
