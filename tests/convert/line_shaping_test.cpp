#include "convert/line_shaping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace rivuvu {
namespace {

using test::sj;

struct Piece {
  std::string bytes;  // as cut, the line feed included where it stays on
  bool wrapped;
  bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Piece& p) {
  return os << "{" << p.bytes.size() << " bytes" << (p.wrapped ? ", wrapped" : "") << "}";
}

// A line expanded and cut as the card writer does it: the wrap test on the
// rest before each cut, and on while more than a lone line feed is left.
std::vector<Piece> shape(const std::string& line, int width) {
  ExpansionBuffer work;
  // The slack after a line that a reader gives out, full of tabs that the
  // expansion must not take for the line's.
  const std::string padded = line + std::string(platform::kLineSlack, '\t');
  std::string_view rest = expand_tabs(std::string_view(padded).substr(0, line.size()), width, work);
  std::vector<Piece> pieces;
  do {
    bool wrapped = needs_wrap(rest);
    pieces.push_back({std::string(cut_piece(rest)), wrapped});
  } while (!rest.empty() && rest != "\n");
  return pieces;
}

std::string a(size_t n) { return std::string(n, 'a'); }

TEST(LineShaping, ExpandsAndCutsLines) {
  const std::string kanji = sj("漢");  // a double-byte character
  const char lead = '\x81';
  struct Case {
    const char* what;
    std::string line;
    int width;
    std::vector<Piece> pieces;
  };
  const std::vector<Case> cases = {
      {"tab after three letters, width 4", "abc\td\n", 4, {{"abc d\n", false}}},
      {"tab after three letters, width 8", "abc\td\n", 8, {{"abc     d\n", false}}},
      {"tab at the start", "\tx\n", 4, {{"    x\n", false}}},
      {"tab after four letters", "abcd\tx\n", 4, {{"abcd    x\n", false}}},
      {"two tabs after two letters", "ab\t\tx\n", 4, {{"ab      x\n", false}}},
      {"tab after a double-byte character, width 8", kanji + "\tx\n", 8,
       {{kanji + "      x\n", false}}},
      {"tab at column 3 after a double-byte character and a letter", kanji + "b\tx\n", 4,
       {{kanji + "b x\n", false}}},
      {"a lone line feed", "\n", 4, {{"\n", false}}},
      {"79 bytes and a line feed: the line feed stays behind", a(79) + "\n", 4,
       {{a(79), false}}},
      {"80 bytes and a line feed wrap", a(80) + "\n", 4, {{a(79), true}, {"a\n", false}}},
      {"80 bytes without a line feed do not wrap", a(80), 4, {{a(79), false}, {"a", false}}},
      {"81 bytes without a line feed wrap", a(81), 4, {{a(79), true}, {"aa", false}}},
      {"160 letters", a(160) + "\n", 4, {{a(79), true}, {a(79), true}, {"aa\n", false}}},
      {"double-byte character at bytes 76 and 77", a(76) + kanji + a(12), 4,
       {{a(76) + kanji + "a", true}, {a(11), false}}},
      {"double-byte character at bytes 77 and 78", a(77) + kanji + a(11), 4,
       {{a(77), true}, {kanji + a(11), false}}},
      {"double-byte character at bytes 78 and 79", a(78) + kanji + a(10), 4,
       {{a(78), true}, {kanji + a(10), false}}},
      {"79 bytes ending in a double-byte character, and a line feed", a(77) + kanji + "\n", 4,
       {{a(77), false}, {kanji + "\n", false}}},
      {"a lead byte before the line feed takes it along", "ab" + std::string(1, lead) + "\n", 4,
       {{"ab" + std::string(1, lead) + "\n", false}}},
      {"a lone lead byte at the end goes into the piece", "ab" + std::string(1, lead), 4,
       {{"ab" + std::string(1, lead), false}}},
      {"a lone lead byte at byte 76 ends the piece", a(76) + std::string(1, lead), 4,
       {{a(76) + std::string(1, lead), false}}},
      {"a lone lead byte at byte 77 begins the next piece", a(77) + std::string(1, lead), 4,
       {{a(77), false}, {std::string(1, lead), false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(shape(c.line, c.width), c.pieces) << c.what;
}

TEST(LineShaping, HoldsTheLongestExpansionWhole) {
  // A read of tabs only expands eightfold at width 8; nothing of it is lost.
  const std::string tabs(kReadBytes, '\t');
  const std::vector<Piece> pieces = shape(tabs, kWideTabWidth);
  std::string joined;
  for (const auto& p : pieces) {
    EXPECT_LE(p.bytes.size(), kTextLineBytes);
    joined += p.bytes;
  }
  EXPECT_EQ(joined, std::string(kExpansionBytes, ' '));
  EXPECT_FALSE(pieces.back().wrapped);
  EXPECT_TRUE(pieces.front().wrapped);
}

}  // namespace
}  // namespace rivuvu
