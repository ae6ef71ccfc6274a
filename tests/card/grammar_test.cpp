// The card grammar's scanners: Shift-JIS faults and caret codes.
#include <gtest/gtest.h>

#include <random>

#include "card/grammar.h"
#include "card/link_line_cases.h"

namespace rivuvu::card {
namespace {

// The first fault by the rules, one character at a time.
ShiftJisFault model_fault(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) {
      ++i;
    } else if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      if (i + 1 == s.size()) return {ShiftJisFault::SplitCharacter, i};
      const auto d = static_cast<unsigned char>(s[i + 1]);
      if (d < 0x40 || d == 0x7F || d > 0xFC) return {ShiftJisFault::BadByte, i};
      i += 2;
    } else {
      return {ShiftJisFault::BadByte, i};
    }
  }
  return {};
}

TEST(CardGrammar, ShiftJisFaultsMatchTheRulesOnRandomLines) {
  // Bytes at the edges of every class, so that long runs of lead bytes,
  // block boundaries and faults all occur.
  const unsigned char alphabet[] = {'a', ' ', '^', 0x3F, 0x40, 0x7E, 0x7F, 0x80, 0x81, 0x88, 0x9F, 0xA0,
                                    0xA1, 0xDF, 0xE0, 0xEA, 0xFC, 0xFD, 0xFF, 0x00};
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    const size_t length = random() % 300;
    // Mostly valid text with a rare odd byte, or anything at all.
    const bool sparse = round % 2 == 0;
    std::string line;
    while (line.size() < length) {
      if (sparse && random() % 40 != 0) {
        if (random() % 2) line += static_cast<char>('a' + random() % 26);
        else line += "\x88\xEA";
      } else {
        line += static_cast<char>(alphabet[random() % sizeof alphabet]);
      }
    }
    const ShiftJisFault want = model_fault(line);
    const ShiftJisFault got = find_shift_jis_fault(line);
    ASSERT_EQ(got.kind, want.kind) << round;
    ASSERT_EQ(got.column, want.column) << round;
  }
}

TEST(CardGrammar, CodesAreFoundOutsideDoubleByteCharacters) {
  // 0x81 0x5E is one character whose second byte is a caret.
  const std::string line = "a\x81^LC001 ^LC[002]x^E ^P05^LP1 ^CS";
  std::vector<std::pair<CodeKind, int>> found;
  Code code;
  for (size_t i = 0; next_code(line, i, code); i = std::max(code.end, code.at + 1))
    found.emplace_back(code.kind, code.number);
  EXPECT_EQ(found, (std::vector<std::pair<CodeKind, int>>{{CodeKind::Link, 2},
                                                          {CodeKind::LinkEnd, -1},
                                                          {CodeKind::PopupCode, 5},
                                                          {CodeKind::PopupLink, 1},
                                                          {CodeKind::CardStart, -1}}));
  EXPECT_TRUE(is_menu_line("  ^LC001Sub^E   ^LC002Other^E"));
  EXPECT_FALSE(is_menu_line("see ^LC001Sub^E"));
  EXPECT_FALSE(is_menu_line("^LC001Sub"));
}

// How the one scanner reads the code at the start of a line: a card number
// is three digits (every digit up to "]" in brackets), a popup number two,
// and what follows is the label or the text.
TEST(CardGrammar, ANumberTakesItsWidthAndTheRestIsLabel) {
  struct Case {
    const char* line;
    CodeKind kind;
    int number;
    size_t digits;
    bool bracketed;
    const char* rest;  // after the number
  };
  const Case cases[] = {
      {"^LC0041.1. Intro^E", CodeKind::Link, 4, 3, false, "1.1. Intro^E"},
      {"^LC0042026^E", CodeKind::Link, 4, 3, false, "2026^E"},
      {"^LC[004]1.1. Intro^E", CodeKind::Link, 4, 3, true, "1.1. Intro^E"},
      {"^LC[1000]x^E", CodeKind::Link, 1000, 4, true, "x^E"},
      {"^LC[004x^E", CodeKind::Link, -1, 0, true, "[004x^E"},
      {"^LC12^E", CodeKind::Link, 12, 2, false, "^E"},
      {"^LC", CodeKind::Link, -1, 0, false, ""},
      {"^LCabc^E", CodeKind::Link, -1, 0, false, "abc^E"},
      {"^LC007", CodeKind::Link, 7, 3, false, ""},
      {"^CS1000", CodeKind::CardStart, 100, 3, false, "0"},
      {"^CS[012],SYSTEM\"Help\"", CodeKind::CardStart, 12, 3, true, ",SYSTEM\"Help\""},
      {"^LP051st", CodeKind::PopupLink, 5, 2, false, "1st"},
      {"^P2930", CodeKind::PopupCode, 29, 2, false, "30"},
      {"^P[01]", CodeKind::PopupCode, -1, 0, false, "[01]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string_view line = c.line;
    Code code;
    ASSERT_TRUE(next_code(line, 0, code));
    EXPECT_EQ(code.kind, c.kind);
    EXPECT_EQ(code.number, c.number);
    EXPECT_EQ(code.digits, c.digits);
    EXPECT_EQ(code.bracketed, c.bracketed);
    const size_t marker = c.kind == CodeKind::PopupCode ? 2 : 3;
    EXPECT_EQ(line.substr(code.number >= 0 ? code.end : marker), c.rest);
  }
}

TEST(CardGrammar, TheSharedLinkLinesReadByTheScanner) {
  for (const test::LinkLineCase& c : test::kLinkLineCases) {
    SCOPED_TRACE(c.name);
    bool found = false;
    for_each_code(c.line, [&](const Code& code, const Label& label) {
      if (code.kind != CodeKind::Link || found) return;
      found = true;
      EXPECT_EQ(code.number, c.number);
      EXPECT_EQ(label.text, c.label);
    });
    EXPECT_TRUE(found);
  }
}

TEST(CardGrammar, ContinuationLinksAreTheBlocksOwnLines) {
  const std::string forward = std::string(" ^LC013") + std::string(kContinuedLabel) + "^E";
  const std::string back = std::string(" ^LC012") + std::string(kBackLabel) + "^E";
  EXPECT_EQ(block_link_line(forward).kind, BlockLink::Forward);
  EXPECT_EQ(block_link_line(forward).code.number, 13);
  EXPECT_EQ(block_link_line(back).kind, BlockLink::Back);
  EXPECT_EQ(block_link_line(back).code.number, 12);
  EXPECT_EQ(block_link_line(" ^LC013Next^E").kind, BlockLink::None);
  EXPECT_EQ(block_link_line(forward.substr(1)).kind, BlockLink::None);
  EXPECT_EQ(block_link_line(forward + " more").kind, BlockLink::None);
}

}  // namespace
}  // namespace rivuvu::card
