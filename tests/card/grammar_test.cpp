// The card grammar's scanners: Shift-JIS faults and caret codes.
#include <gtest/gtest.h>

#include <random>

#include "card/grammar.h"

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

}  // namespace
}  // namespace rivuvu::card
