#include "convert/line_match.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace rivuvu {
namespace {

constexpr size_t kNone = PrefixList::kNoMatch;

// The first key in list order wins, an empty key matches every text, and
// a tab in the text counts as a blank; whatever byte the text begins with.
TEST(PrefixList, FirstKeyInListOrderWins) {
  struct Case {
    std::vector<std::string_view> keys;
    std::string_view text;
    size_t expected;
  };
  const Case cases[] = {
      {{"#", "##"}, "##x", 0},
      {{"##", "#"}, "##x", 0},
      {{"##", "#"}, "#x", 1},
      {{"#", "*"}, "x", kNone},
      {{"#", "*"}, "", kNone},
      {{" *"}, "\t*a", 0},
      {{"ab", "abc"}, "a", kNone},
      // An empty key matches at its place in the list: keys before it that
      // match come first, keys after it never do.
      {{"#", "", "x"}, "#a", 0},
      {{"#", "", "x"}, "xa", 1},
      {{"#", "", "x"}, "", 1},
      {{"", "#"}, "#a", 0},
      {{"#", "", ""}, "q", 1},
      {{"x", "y", ""}, "\x81\x40", 2},
  };
  for (const Case& c : cases) {
    const PrefixList list(c.keys);
    EXPECT_EQ(list.first_match(c.text), c.expected) << "text \"" << c.text << "\" key count " << c.keys.size();
    EXPECT_EQ(list.matches(c.text), c.expected != kNone) << c.text;
  }
}

}  // namespace
}  // namespace rivuvu
