// The scan of a card file finds the same problems, cards and links whether
// its stretches are walked ahead on the threads that read them, and its
// plain lines counted in runs, or the whole file is walked in one pass line
// by line, wherever the stretches end: on random files of well-formed and
// broken cards alike.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "card/card_scan.h"
#include "support.h"

namespace rivuvu::card {
namespace {

using test::sj;
using test::TempDir;

// Every report and every card opened, one text each, in order.
class Recorder : public Reporter {
 public:
  void report(uint64_t line, Severity severity, const std::string& text) override {
    calls.push_back(std::to_string(line) + (severity == Severity::Error ? " E " : " W ") + text);
  }
  void card_opened(uint32_t card, int number) override {
    calls.push_back("opened " + std::to_string(card) + " " + std::to_string(number));
  }
  std::vector<std::string> calls;
};

// The scan's reports and its index, as texts to compare.
std::vector<std::string> scanned(const std::string& path, Stretches stretches) {
  LineReader reader;
  EXPECT_EQ(reader.open(path), "");
  Recorder recorder;
  const CardIndex index = scan_card_file(reader, recorder, stretches);
  EXPECT_FALSE(reader.failed());
  std::vector<std::string> all = std::move(recorder.calls);
  std::ostringstream s;
  s << "kind " << static_cast<int>(index.kind) << " lines " << index.lines << " name " << index.document_name;
  all.push_back(s.str());
  for (uint32_t c = 0; c < index.cards.size(); ++c)
    all.push_back("card " + std::to_string(index.cards[c].line) + " @" + std::to_string(index.cards[c].offset) + " " +
                  std::to_string(index.number(c)) + (index.links.continuation(c) ? " cont " : " ") +
                  index.cards[c].title);
  for (const LinkInfo& link : index.links.links())
    all.push_back("link " + std::to_string(link.role) + " " + std::to_string(link.number) + " from " +
                  std::to_string(link.from) + " line " + std::to_string(link.line));
  for (const PopupLinkInfo& link : index.popup_links)
    all.push_back("popup link " + std::to_string(link.number) + " from " + std::to_string(link.from));
  for (uint32_t card : index.popup_card) all.push_back("popup " + std::to_string(card));
  for (const LinkProblem& problem : link_problems(index)) all.push_back(std::to_string(problem.line) + problem.text);
  return all;
}

std::string card_number(std::mt19937& random, int number, bool bracketed) {
  // Now and then a number of another width, or in the other form.
  const unsigned pick = random() % 40;
  std::string digits = std::to_string(number);
  if (pick == 0) return bracketed ? "001" : "[1]";
  if (pick == 1) return "";
  if (bracketed) return "[" + digits + "]";
  while (digits.size() < (pick == 2 ? 4 : 3)) digits.insert(0, "0");
  return digits;
}

// A line of a card's text: prose of every length, kanji whose second byte
// is a caret, links, popups and menu lines, and now and then a fault.
std::string text_line(std::mt19937& random, int cards, bool bracketed) {
  const unsigned pick = random() % 100;
  const std::string to = card_number(random, static_cast<int>(random() % (cards + 3)), bracketed);
  if (pick < 10) return "  ^LC" + to + sj("第") + std::to_string(pick) + "^E";
  if (pick < 13) return "see ^LC" + to + "here^E and more";
  if (pick < 15) return "pop ^P" + std::to_string(10 + random() % 25) + " and ^LP" + std::to_string(10 + random() % 25);
  if (pick < 16) return "x^LC" + to + "no end";
  if (pick < 18) return std::string(random() % 3, ' ');
  if (pick == 18) return "a\rb";
  if (pick == 19) return "bad \xff byte";
  if (pick == 20) return "cut \x88";
  if (pick == 21) return "^CS" + to;
  if (pick == 22) return " ^LC" + to + sj("<戻る>^E");
  std::string line;
  for (size_t n = random() % (pick < 25 ? 120 : 70); line.size() < n;) line += random() % 3 ? "ab " : "\x83\x5e";
  return line;
}

// A card file of some thousands of lines: cards with continuation blocks,
// whole or broken, text outside cards, cards left open and full pages.
std::string random_card_file(std::mt19937& random) {
  const bool bracketed = random() % 4 == 0;
  std::string file = random() % 5 == 0 ? "#Filename:FILES.$$$\r\n" : "#Filename:A.TXT\r\n";
  std::vector<std::string> lines;
  const int cards = 40 + static_cast<int>(random() % 60);
  for (int card = 0; card < cards; ++card) {
    const unsigned shape = random() % 30;
    if (shape == 0) lines.push_back("stray text");
    if (shape == 1) lines.push_back("#Filename:B.TXT");
    lines.push_back("^CS" + card_number(random, card, bracketed) + (shape == 2 ? ",SYSTEM" : shape == 3 ? "x" : ""));
    if (shape != 4) lines.push_back("");
    lines.push_back(shape == 5 ? "" : sj("見出し ") + std::to_string(card));
    for (int l = static_cast<int>(random() % (shape == 6 ? 90 : 12)); l > 0; --l)
      lines.push_back(shape == 6 ? std::string(75, 'y') : text_line(random, cards, bracketed));
    if (random() % 3 == 0) {
      // A continuation block to the next card, which carries this number.
      const std::string here = card_number(random, card, bracketed);
      if (random() % 8) lines.push_back("");
      lines.push_back(" ^LC" + here + sj("<続く>^E"));
      if (random() % 8) lines.push_back("^CE");
      if (random() % 8) lines.push_back("");
      lines.push_back("^CS" + here);
      if (random() % 8) lines.push_back(" ^LC" + card_number(random, card, bracketed) + sj("<戻る>^E"));
      // Sometimes a full page: one that is left open is closed with a
      // warning, counted as a continuation card counts it.
      if (random() % 4 == 0)
        for (int l = 0; l < 62; ++l) lines.push_back(std::string(75, 'y'));
      else
        lines.push_back(text_line(random, cards, bracketed));
    }
    if (shape != 7) lines.push_back(shape == 8 ? "^CE more" : "^CE");
    if (shape == 9) lines.push_back("^CE");
  }
  if (random() % 3 == 0) lines.push_back("tree text");
  for (const std::string& line : lines) file += line + (random() % 200 == 0 ? "\n" : "\r\n");
  if (random() % 4 == 0) file.resize(file.size() - 2);
  return file;
}

TEST(CardScan, StretchesWalkedAheadFindWhatOnePassFinds) {
  std::mt19937 random(11);
  const Stretches cuts[] = {{64, 256}, {200, 700}, {1000, 3000}, {97, 1501}, {4096, 9000}};
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    const std::string file = random_card_file(random);
    test::write_file(dir / "c.kmx", file);
    // A first stretch as large as the file is walked in one pass, and each
    // line by itself.
    const std::vector<std::string> one_pass = scanned(dir / "c.kmx", {file.size() + 1, file.size() + 1, false});
    for (const Stretches& cut : cuts) {
      SCOPED_TRACE(cut.rest);
      const std::vector<std::string> ahead = scanned(dir / "c.kmx", cut);
      ASSERT_EQ(ahead.size(), one_pass.size());
      for (size_t i = 0; i < ahead.size(); ++i) ASSERT_EQ(ahead[i], one_pass[i]) << i;
    }
  }
}

// Small files whose scan carries much from one card to the next: a card
// left open, a continuation card among them, blocks whole and broken, text
// outside cards, numbers in the other form, and a full page.
std::vector<std::string> seam_files() {
  const std::string full_page = [] {
    std::string lines;
    for (int i = 0; i < 62; ++i) lines += std::string(75, 'y') + "\n";
    return lines;
  }();
  const std::string top = "#Filename:A.TXT\n^CS000\n\nTop\n ^LC001One^E\n ^LC002Two^E\n^CE\n";
  return {
      // A continuation card left open with a full page: the page that
      // the next start line closes is counted as a continuation card's.
      top + sj("^CS001\n\nOne\ntext\n\n ^LC001<続く>^E\n^CE\n\n^CS001\n ^LC001<戻る>^E\n") + full_page +
          "^CS002\n\nTwo\n^CE\n",
      // The same without its back link, and a block that breaks.
      top + sj("^CS001\n\nOne\n\n ^LC001<続く>^E\n^CE\n\n^CS001\n") + full_page +
          sj("^CE\n^CS002\n\nTwo\n\n ^LC002<続く>^E\n^CE\nstray\n^CS002\n^CE\n^CS003\n\nx\n^CE\n"),
      // Text outside cards, a start line of a card left open, numbers in
      // brackets after the file's first number, a merged file's headers.
      "#Filename:FILES.$$$\n^CS000\n\nTop ^P01\n ^LC[001]One^E\n^CE\n#Filename:B.TXT\nstray\nmore\n"
      "^CS[001]\n\nOne ^LP01\n^CS002\n\nTwo\n" +
          full_page + "^CE\n\n^CS003\n\n\nThree\n^CE\ntree\n",
  };
}

TEST(CardScan, EveryCutBetweenLinesFindsWhatOnePassFinds) {
  for (const std::string& lf_file : seam_files()) {
    const std::string file = test::crlf(lf_file);
    SCOPED_TRACE(file.substr(0, 200));
    TempDir dir;
    test::write_file(dir / "c.kmx", file);
    const std::vector<std::string> one_pass = scanned(dir / "c.kmx", {file.size() + 1, file.size() + 1, false});
    // The first stretch ends inside each line in turn; the next takes the
    // rest of the file, or some lines.
    for (size_t lf = file.find('\n'); lf != std::string::npos; lf = file.find('\n', lf + 1)) {
      const size_t cut = lf + 2;
      if (cut >= file.size()) break;
      for (size_t rest : {size_t{400}, file.size()}) {
        SCOPED_TRACE(std::to_string(cut) + " " + std::to_string(rest));
        const std::vector<std::string> ahead = scanned(dir / "c.kmx", {cut, rest});
        ASSERT_EQ(ahead.size(), one_pass.size());
        for (size_t i = 0; i < ahead.size(); ++i) ASSERT_EQ(ahead[i], one_pass[i]) << i;
      }
    }
  }
}

}  // namespace
}  // namespace rivuvu::card
