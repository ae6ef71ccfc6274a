// The codes a merge renumbers and the system marker, called directly.
#include "merge/merge_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rivuvu {
namespace {

// The name is the first quoted string on the line, so a title before the marker wins over the
// marker's own. Removal takes each marker with its comma and its string, and keeps what follows:
// ^CS001,SYSTEM"Help" rest becomes ^CS001 rest. An unclosed string runs up to the line feed, which
// stays. A marker after a blank instead of a comma counts as one but is not removed.
TEST(SystemMarker, NameAndRemoval) {
  struct Case {
    std::string line, name, removed;
  };
  const std::vector<Case> cases = {
      {"^CS001,SYSTEM\"Help\"\n", "Help", "^CS001\n"},
      {"^CS001,SYSTEM\"Help\" rest\n", "Help", "^CS001 rest\n"},
      {"^CS001,SYSTEM\"A\",SYSTEM\"B\"\n", "A", "^CS001\n"},
      {"^CS001 \"First\",SYSTEM\"Help\"\n", "First", "^CS001 \"First\"\n"},
      {"^CS001,SYSTEM\n", "", "^CS001\n"},
      {"^CS001,SYSTEM", "", "^CS001"},
      {"^CS001,SYSTEM\"Unclosed\n", "Unclosed", "^CS001\n"},
      {"^CS004 SYSTEM\"Sys\"\n", "Sys", "^CS004 SYSTEM\"Sys\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(is_marked_card_start(c.line)) << c.line;
    EXPECT_EQ(system_name_of(c.line), c.name) << c.line;
    std::string line = c.line;
    remove_system_marker(line);
    EXPECT_EQ(line, c.removed) << c.line;
  }
  // The card start must be at the very first byte, and the marker in capitals.
  EXPECT_FALSE(is_marked_card_start(" ^CS001,SYSTEM\"Help\"\n"));
  EXPECT_FALSE(is_marked_card_start("^CS001,system\"Help\"\n"));
}

// Positions count from the start of the line, not from the start of the search. In ^LP051st the
// number is 05, as a popup link takes two digits at most. Codes without digits are passed over.
TEST(FindNextCode, KindsNumbersAndPositions) {
  struct Case {
    std::string line;
    size_t from;
    std::optional<CodeKind> kind;
    size_t digits_pos, digits_len;
    int32_t number;
  };
  // The search goes by bytes, so this caret still opens a code: it is at byte 1 and the digits of
  // CS001 begin at byte 4.
  const std::string dbcs_caret = "\x81^";  // a caret as the second byte of a character
  const std::vector<Case> cases = {
      {"^CS012\n", 0, CodeKind::CardStart, 3, 3, 12},
      {"x^LC9Help^E", 0, CodeKind::Link, 4, 1, 9},
      {"^P07^LP08", 1, CodeKind::PopupLink, 7, 2, 8},
      {"^LP051st", 0, CodeKind::PopupLink, 3, 2, 5},
      {"^CE ^E ^Pa ^LC\n", 0, std::nullopt, 0, 0, 0},
      {dbcs_caret + "CS001", 0, CodeKind::CardStart, 4, 3, 1},
  };
  for (const auto& c : cases) {
    auto hit = find_next_code(c.line, c.from);
    // Stops the test on a mismatch, so that neither optional is read while empty.
    ASSERT_EQ(hit.has_value(), c.kind.has_value()) << c.line;
    if (!hit) continue;
    EXPECT_EQ(hit->kind, *c.kind) << c.line;
    EXPECT_EQ(hit->digits_pos, c.digits_pos) << c.line;
    EXPECT_EQ(hit->digits_len, c.digits_len) << c.line;
    EXPECT_EQ(hit->number, c.number) << c.line;
  }
}

}  // namespace
}  // namespace rivuvu
