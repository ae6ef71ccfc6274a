// The walk over a card file: the same lines, kinds and codes whether it
// reads the file ahead in stretches on threads of its own or line by line
// on the calling thread, wherever the stretches end.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "card/card_walk.h"
#include "card/line_reader.h"
#include "support.h"

namespace rivuvu::card {
namespace {

using test::TempDir;

// Everything a consumer is told, one text per call.
class Recorder : public CardEvents {
 public:
  bool line(const CardLine& line) override {
    std::ostringstream s;
    s << "line " << line.raw.number << " @" << line.raw.offset << " kind " << static_cast<int>(line.kind) << " end "
      << static_cast<int>(line.raw.end) << " cr " << (line.facts.first_cr != std::string_view::npos) << " fault "
      << static_cast<int>(line.facts.fault.kind) << " number " << line.number.number << " [" << line.raw.text
      << "]";
    calls.push_back(s.str());
    return true;
  }
  void code(const CardLine& line, const Code& code, const Label& label) override {
    calls.push_back("code " + std::to_string(line.raw.number) + " " + std::to_string(static_cast<int>(code.kind)) +
                    " " + std::to_string(code.number) + " " + std::string(label.text));
  }
  void line_done(const CardLine& line) override { calls.push_back("done " + std::to_string(line.raw.number)); }

  std::vector<std::string> calls;
};

std::vector<std::string> walked(const std::string& path, bool ahead) {
  LineReader reader;
  EXPECT_EQ(reader.open(path), "");
  Recorder recorder;
  if (ahead)
    walk_card_file(reader, recorder);
  else
    walk_card_lines(reader, recorder);
  EXPECT_FALSE(reader.failed());
  return recorder.calls;
}

// A card file of some megabytes: cards of text, menus and blocks, with
// lines of every length up to two megabytes (longer than a stretch), a few
// that end with a line feed alone or hold a carriage return or a byte that
// is not Shift-JIS, and sometimes a Ctrl-Z, which ends the file.
std::string random_card_file(std::mt19937& random, bool ctrl_z) {
  std::string file = "#Filename:A.TXT\r\n\r\n";
  int card = 0;
  while (file.size() < 3'000'000) {
    file += "^CS" + std::string(card < 10 ? "00" : card < 100 ? "0" : "") + std::to_string(card) + "\r\n\r\n";
    for (int l = static_cast<int>(random() % 200); l > 0; --l) {
      const unsigned pick = random() % 100;
      std::string line;
      if (pick < 3) {
        line.assign(random() % 2'000'000, 'x');
      } else if (pick < 10) {
        line = "  ^LC001" + std::to_string(random() % 1000) + ". Sub^E";
      } else if (pick < 12) {
        line = " ^LC002\x91\xb1\x82\xad>^E";
      } else {
        line.assign(random() % 90, "ab\x88\xea "[random() % 5]);
        if (pick == 12) line += '\r';
        if (pick == 13) line += '\xff';
      }
      file += line + (pick == 14 ? "\n" : "\r\n");
    }
    file += "^CE\r\n";
    ++card;
  }
  if (ctrl_z) file.insert(random() % file.size(), "\x1a");
  if (random() % 2) file.resize(file.size() - 2);  // a last line without its line end
  return file;
}

// Lines whose ends fall on every byte around the ends of the stretches:
// a line feed just before, at and after each, and a carriage return and
// its line feed on both sides of one.
std::string lines_around_stretch_ends() {
  std::string file = "#Filename:A.TXT\r\n\r\n^CS000\r\n\r\n";
  int shift = -3;
  for (uint64_t end = kFirstStretchBytes; end < 6 * kStretchBytes; end += kStretchBytes) {
    while (file.size() + 80 < end) file += std::string(60, 'y') + "\r\n";
    // A line that ends with its line feed `shift` bytes from the end.
    const size_t stop = static_cast<size_t>(static_cast<int64_t>(end) + shift);
    file += std::string(stop - file.size() - 1, 'z') + "\n";
    shift = shift == 3 ? -3 : shift + 1;
  }
  return file + "^CE\r\n";
}

TEST(LineBlock, NothingAppendedToAnEmptyBlockLeavesItEmpty) {
  LineBlock block;
  block.append("", 0);
  block.append_zeros(0);
  EXPECT_EQ(block.size(), 0u);
  block.append("ab", 2);
  block.append(nullptr, 0);
  block.append_zeros(1);
  ASSERT_EQ(block.size(), 3u);
  EXPECT_EQ(std::string(block.data(), 3), std::string("ab\0", 3));
}

TEST(CardWalk, StretchesEndWhereverTheLinesEnd) {
  TempDir dir;
  const std::string file = lines_around_stretch_ends();
  for (int shift = 0; shift < 7; ++shift) {
    SCOPED_TRACE(shift);
    // The same lines moved by one byte each time.
    test::write_file(dir / "c.kmx", std::string(static_cast<size_t>(shift), ' ') + file);
    const std::vector<std::string> ahead = walked(dir / "c.kmx", true);
    const std::vector<std::string> by_line = walked(dir / "c.kmx", false);
    ASSERT_EQ(ahead.size(), by_line.size());
    for (size_t i = 0; i < ahead.size(); ++i) ASSERT_EQ(ahead[i], by_line[i]) << i;
  }
}

TEST(CardWalk, ReadAheadGivesWhatALineByLineWalkGives) {
  std::mt19937 random(5);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    test::write_file(dir / "c.kmx", random_card_file(random, round % 2 == 1));
    const std::vector<std::string> ahead = walked(dir / "c.kmx", true);
    const std::vector<std::string> by_line = walked(dir / "c.kmx", false);
    ASSERT_EQ(ahead.size(), by_line.size());
    for (size_t i = 0; i < ahead.size(); ++i) ASSERT_EQ(ahead[i], by_line[i]) << i;
  }
}

// Counts the lines that come in runs of plain lines.
class RunCounter : public CardEvents {
 public:
  bool line(const CardLine&) override { return true; }
  bool plain_lines(const PlainLines& lines) override {
    in_runs += lines.size();
    for (size_t i = 0; i < lines.size(); ++i) bytes += lines.length(i) + 1;
    counted += lines.bytes_from(0);
    return true;
  }
  uint64_t in_runs = 0, bytes = 0, counted = 0;
};

TEST(CardWalk, LinesOfTextEndedByCrLfComeInRuns) {
  // Prose and kanji whose second byte is a caret hold nothing to look at;
  // a code, a carriage return inside or a line feed alone does.
  std::string file = test::crlf("#Filename:A.TXT\n^CS000\n\n");
  for (int i = 0; i < 50'000; ++i) file += i % 100 == 0 ? "a ^LC001b^E\r\n" : "text \x83\x5e of a card\r\n";
  file += "a\rb\r\nalone\n^CE\r\n";
  TempDir dir;
  test::write_file(dir / "c.kmx", file);
  LineReader reader;
  ASSERT_EQ(reader.open(dir / "c.kmx"), "");
  RunCounter counter;
  walk_card_file(reader, counter);
  EXPECT_EQ(counter.in_runs, 49'501u);  // the empty line after the start line too
  EXPECT_EQ(counter.counted, counter.bytes);
}

}  // namespace
}  // namespace rivuvu::card
