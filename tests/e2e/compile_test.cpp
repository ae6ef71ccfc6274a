// One grammar from writing to reading: documents whose headings begin with
// digits and whose menus run past a page, converted, checked, published and
// compiled by the real program; and what --compile gives for bad input.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "card/card_scan.h"
#include "html/html_export.h"
#include "platform/encoding.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::run_rivuvu;
using test::sj;
using test::TempDir;

class QuietReport : public card::Reporter {
 public:
  void report(uint64_t, card::Severity, const std::string&) override {}
};

card::CardIndex scan(const std::string& path) {
  card::LineReader reader;
  EXPECT_EQ(reader.open(path), "");
  QuietReport quiet;
  card::CardIndex index = card::scan_card_file(reader, quiet);
  return index;
}

// A manual of numbered chapters, sections and subsections: level-1
// headings begin with their number ("12. ", "2026年"), deeper ones with
// blanks and theirs ("  3.1 ", "    3.1.2 "). So many chapters that the top
// card's menu runs past a page, and enough text to split cards.
struct Manual {
  std::string doc, job;
  size_t headings = 0;
};

Manual numbered_manual(std::mt19937& random) {
  Manual m;
  std::string doc = "MANUAL OF NUMBERS\nThe top card.\n";
  const int chapters = 80 + static_cast<int>(random() % 30);
  auto text = [&](int lines) {
    for (int l = 0; l < lines; ++l)
      doc += sj("本文の行です。") + "line " + std::to_string(l) + " of some words to fill the page\n";
  };
  for (int c = 1; c <= chapters; ++c) {
    // Titles long enough that the top card's menu passes 4500 bytes.
    doc += random() % 7 == 0 ? std::to_string(2000 + c) + sj("年の予定 ") : std::to_string(c) + ". ";
    doc += sj("第") + std::to_string(c) + sj("章の見出しです、長いタイトル ") + std::string(20, 'x') + "\n";
    ++m.headings;
    text(static_cast<int>(random() % 40));
    for (int s = 1; s <= static_cast<int>(random() % 4); ++s) {
      doc += "  " + std::to_string(c) + "." + std::to_string(s) + sj(" 節の見出し") + "\n";
      ++m.headings;
      text(static_cast<int>(random() % 120));
      for (int k = 1; k <= static_cast<int>(random() % 3); ++k) {
        doc += "    " + std::to_string(c) + "." + std::to_string(s) + "." + std::to_string(k) + "\n";
        ++m.headings;
        text(static_cast<int>(random() % 20));
      }
    }
  }
  m.doc = crlf(doc);
  // The deepest patterns come first, so that a line takes the longest run
  // of blanks it begins with.
  std::string job = "@CONFIG\nDOC=doc.txt\nKMX=out.kmx\nSRC=out.src\n@TOP\nMANUAL\n@3\n    \n@2\n  \n@1\n";
  for (char d = '1'; d <= '9'; ++d) job += std::string(1, d) + "\n";
  m.job = crlf(job);
  return m;
}

// The label of each link of a page's text and the page it leads to.
std::vector<std::pair<std::string, std::string>> page_links(const std::string& page) {
  std::vector<std::pair<std::string, std::string>> links;
  static const std::regex link("<a href=\"([^\"#]+)\">([^<]*)</a>");
  const size_t from = page.find("<main>"), to = page.find("</main>");
  const std::string text = from == std::string::npos ? page : page.substr(from, to - from);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it)
    links.emplace_back((*it)[2].str(), (*it)[1].str());
  return links;
}

// The heading a page's title names, without the number of its page when
// its card has several.
std::string page_title(const std::string& page) {
  const size_t open = page.find("<title>"), close = page.find(" - ", open);
  static const std::regex part(" \\([0-9]+/[0-9]+\\)$");
  return std::regex_replace(page.substr(open + 7, close - open - 7), part, "");
}

std::string utf8(const std::string& sjis) { return platform::cp932_to_utf8(sjis).value_or(sjis); }

TEST(OneGrammar, NumberedHeadingsAndLongMenusConvertCheckPublishAndCompile) {
  std::mt19937 random(20);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    const Manual m = numbered_manual(random);
    test::write_file(dir / "doc.txt", m.doc);
    test::write_file(dir / "job.txt", m.job);
    const auto converted = run_rivuvu({"job.txt"}, {.cwd = dir.path()});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // The top card's menu ran into its continuation card, which took the
    // number of a chapter: the converter says so.
    EXPECT_NE(converted.err.find("注意:番号が重なるカードがあります (カード "), std::string::npos) << converted.err;
    EXPECT_NE(converted.err.find(" rivuvu --compile out.src で番号を付け直せます.\n"), std::string::npos)
        << converted.err;
    EXPECT_EQ(converted.err.find("どのリンクからもたどれない"), std::string::npos) << converted.err;

    for (const char* file : {"out.kmx", "out.src"}) {
      const auto checked = run_rivuvu({"--check", file}, {.cwd = dir.path()});
      EXPECT_EQ(checked.status, 0) << checked.out;
      EXPECT_NE(checked.out.find(" 0 errors, "), std::string::npos) << checked.out;
      EXPECT_EQ(checked.out.find("reached by no chain"), std::string::npos) << checked.out;
    }

    // Every link of the site whose label is a heading leads to the page of
    // that heading, and every heading's page is reached from the index.
    std::ostringstream out, err;
    ASSERT_EQ(html::export_card_file(dir / "out.kmx", dir / "site", out, err), 0) << err.str();
    std::set<std::string> reached{"index.html"};
    std::vector<std::string> queue{"index.html"};
    size_t heading_links = 0;
    while (!queue.empty()) {
      const std::string name = queue.back();
      queue.pop_back();
      for (const auto& [label, target] : page_links(test::read_file(dir / ("site/" + name)))) {
        if (target == "contents.html") continue;
        const std::string page = test::read_file(dir / ("site/" + target));
        if (label != "&lt;続く&gt;" && label != "&lt;戻る&gt;") {
          EXPECT_EQ(page_title(page), label) << name << " -> " << target;
          ++heading_links;
        }
        if (reached.insert(target).second) queue.push_back(target);
      }
    }
    EXPECT_EQ(heading_links, m.headings);
    const card::CardIndex index = scan(dir / "out.kmx");
    EXPECT_EQ(reached.size(), index.cards.size());

    // The compiled file carries every number once, and every label starts
    // its target's title.
    const auto compiled = run_rivuvu({"--compile", "out.src", "compiled.kmx"}, {.cwd = dir.path()});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(compiled.out, std::to_string(index.cards.size()) + " cards written to compiled.kmx\n");
    const auto checked = run_rivuvu({"--check", "compiled.kmx"}, {.cwd = dir.path()});
    EXPECT_NE(checked.out.find("compiled.kmx: " + std::to_string(index.cards.size()) + " cards, 0 errors, 0 warnings"),
              std::string::npos)
        << checked.out;
    const card::CardIndex again = scan(dir / "compiled.kmx");
    ASSERT_EQ(again.cards.size(), index.cards.size());
    for (uint32_t c = 0; c < again.cards.size(); ++c) ASSERT_EQ(again.number(c), static_cast<int>(c));
    std::ifstream lines(dir / "compiled.kmx", std::ios::binary);
    uint32_t card = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("^CS")) card = static_cast<uint32_t>(std::stoi(line.substr(3)));
      const size_t at = line.find("^LC");
      if (at == std::string::npos || line.find(card::kContinuedLabel) != std::string::npos ||
          line.find(card::kBackLabel) != std::string::npos)
        continue;
      const int to = std::stoi(line.substr(at + 3, 3));
      const std::string label = line.substr(at + 6, line.find("^E") - at - 6);
      EXPECT_EQ(utf8(again.cards[static_cast<uint32_t>(to)].title).rfind(utf8(label), 0), 0u)
          << "card " << card << ": " << utf8(line);
    }
  }
}

TEST(Compile, TheFixturesAndTheExampleCompileToFilesThatCheckClean) {
  TempDir example;
  for (const char* name : {"manual.txt", "manual.job"})
    std::filesystem::copy_file(std::string(RIVUVU_EXAMPLES) + "/" + name, example / name);
  ASSERT_EQ(run_rivuvu({"manual.job"}, {.cwd = example.path()}).status, 0);
  std::vector<std::string> files = {example / "manual.kmx", example / "manual.src",
                                    std::string(RIVUVU_FIXTURES) + "/merge/AB_MERGED.KMX"};
  for (const auto& entry : std::filesystem::directory_iterator(std::string(RIVUVU_FIXTURES) + "/convert"))
    for (const char* name : {"expected.kmx", "expected.src"})
      if (std::filesystem::exists(entry.path() / name)) files.push_back((entry.path() / name).string());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    TempDir dir;
    const auto before = run_rivuvu({"--check", file});
    EXPECT_NE(before.out.find(" 0 errors, "), std::string::npos) << before.out;
    const auto compiled = run_rivuvu({"--compile", file, dir / "out.kmx"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    const auto after = run_rivuvu({"--check", dir / "out.kmx"});
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_NE(after.out.find(" 0 errors, "), std::string::npos) << after.out;
    EXPECT_EQ(after.out.find("is carried by"), std::string::npos) << after.out;
  }
}

// The top card goes on in 001, which a chapter carries too; compiled, the
// chapter is 002, the continuation 001, and a source file loses its
// brackets. The output is named after the input with ".KMX" beside it.
TEST(Compile, RenumbersInFileOrderAndRewritesEveryLink) {
  TempDir dir;
  test::write_file(dir / "m.src",
                   crlf(sj("#Filename:M.TXT\n\n^CS[000]\n\nTop ^LC[001]see^E ^LP00\n\n ^LC[001]<続く>^E\n^CE\n\n"
                           "^CS[001]\n ^LC[000]<戻る>^E\n^LC[001]1. 第1章^E\n^CE\n^CS[001],SYSTEM\"Help\"\n\n"
                           "1. 第1章 ^P00\n^CE\n")));
  const auto r = run_rivuvu({"--compile", "m.src"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3 cards written to m.KMX\n");
  EXPECT_EQ(test::read_file(dir / "m.KMX"),
            crlf(sj("#Filename:M.TXT\n\n^CS000\n\nTop ^LC002see^E ^LP00\n\n ^LC001<続く>^E\n^CE\n\n"
                    "^CS001\n ^LC000<戻る>^E\n^LC0021. 第1章^E\n^CE\n^CS002,SYSTEM\"Help\"\n\n1. 第1章 ^P00\n^CE\n")));
}

TEST(Compile, FilesThatCannotBeCompiledChangeNothing) {
  const std::string good = "#Filename:A.TXT\n\n^CS000\n\nTop\n^LC001Sub^E\n^CE\n^CS001\n\nSub\n^CE\n";
  std::string thousand = "#Filename:A.TXT\n\n";
  for (int c = 0; c <= 1000; ++c) thousand += "^CS" + card::padded_number(c) + "\n\nText\n^CE\n";
  struct Case {
    const char* name;
    std::string bytes;  // of in.kmx; none when empty
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of standard error
  };
  const std::vector<Case> cases = {
      {"no_operand", good, {"--compile"}, 2, "Usage: rivuvu --compile FILE [OUT]"},
      {"three_operands", good, {"--compile", "in.kmx", "out.kmx", "more"}, 2, "Usage: rivuvu --compile FILE [OUT]"},
      {"missing_file", "", {"--compile", "nosuch.kmx", "out.kmx"}, 4, "ERR:FileOpen nosuch.kmx\n"},
      {"not_a_card_file", "just some text\n", {"--compile", "in.kmx", "out.kmx"}, 3,
       "ERR:Else in.kmx はカードファイルではありません\n"},
      {"headings_share_a_number", good + "^CS001\n\nAgain\n^CE\n", {"--compile", "in.kmx", "out.kmx"}, 3,
       "in.kmx:12: error: card number 001 is carried by line 8 and line 12, both opened by a heading"},
      {"link_to_no_card", "#Filename:A.TXT\n\n^CS000\n\nTop ^LC007x^E\n^CE\n", {"--compile", "in.kmx", "out.kmx"}, 3,
       "in.kmx:5: error: link to card 007, which no card carries\nERR:Else リンク先のカードが決まりません\n"},
      {"more_than_1000_cards", thousand, {"--compile", "in.kmx", "out.kmx"}, 3, "ERR:Else カードが1000枚を越えました\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (!c.bytes.empty()) test::write_file(dir / "in.kmx", crlf(sj(c.bytes)));
    test::write_file(dir / "out.kmx", "earlier\r\n");
    const auto r = run_rivuvu(c.args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(test::read_file(dir / "out.kmx"), "earlier\r\n");
    std::vector<std::string> files = {"out.kmx"};
    if (!c.bytes.empty()) files.insert(files.begin(), "in.kmx");
    EXPECT_EQ(test::list_dir(dir.path()), files);
  }
}

TEST(Compile, AnOutputThatCannotBeWrittenIsNamed) {
  TempDir dir;
  test::write_file(dir / "in.kmx", crlf("#Filename:A.TXT\n\n^CS000\n\nTop\n^CE\n"));
  test::write_file(dir / "file", "not a folder\r\n");
  const auto r = run_rivuvu({"--compile", "in.kmx", "file/out.kmx"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("ERR:FileOpen file/out.kmx"), std::string::npos) << r.err;
  EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"file", "in.kmx"}));
}

// The error line of a file that cannot be read, or of an output that
// cannot be written, is followed by the host's reason, as for a job file.
TEST(Compile, TheHostsReasonFollowsTheErrorLine) {
  TempDir dir;
  test::write_file(dir / "in.kmx", crlf("#Filename:A.TXT\n\n^CS000\n\nTop\n^CE\n"));
  test::write_file(dir / "file", "not a folder\r\n");
  const auto missing = run_rivuvu({"--compile", "nosuch.kmx", "out.kmx"}, {.cwd = dir.path()});
  EXPECT_EQ(missing.status, 4);
  EXPECT_TRUE(test::ends_with_error_and_reason(missing.err, "ERR:FileOpen nosuch.kmx\n", ENOENT)) << missing.err;
  const auto unwritable = run_rivuvu({"--compile", "in.kmx", "file/out.kmx"}, {.cwd = dir.path()});
  EXPECT_EQ(unwritable.status, 4);
  EXPECT_TRUE(test::ends_with_error_and_reason(unwritable.err, "ERR:FileOpen file/out.kmx\n", ENOTDIR))
      << unwritable.err;
  EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"file", "in.kmx"}));
}

// The compiler of the settings file may be the program itself: the job's
// card file is then the compiled source card file, and no page-split or
// shared-number warning is shown.
TEST(Compile, WorksAsTheCompilerOfTheSettingsFile) {
  std::mt19937 random(7);
  const Manual m = numbered_manual(random);
  TempDir dir;
  const std::string binary = test::copy_binary_to(dir.path());
  test::write_file(dir / "rivuvu.DEF", "ZERID=" + binary + " --compile\r\nCONTINUE=0\r\n");
  test::write_file(dir / "doc.txt", m.doc);
  test::write_file(dir / "job.txt", m.job);
  const auto r = run_rivuvu({"job.txt"}, {.cwd = dir.path(), .binary = binary});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("run ZERid\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("自動分割"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("番号が重なる"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(" cards written to "), std::string::npos) << r.out;
  const auto checked = run_rivuvu({"--check", "out.kmx"}, {.cwd = dir.path()});
  EXPECT_NE(checked.out.find(" 0 errors, 0 warnings"), std::string::npos) << checked.out;
}

}  // namespace
}  // namespace rivuvu
