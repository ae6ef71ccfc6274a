#include "convert/line_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "models/heading_model.h"
#include "support.h"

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

// With DIGIT=, the wildcard stands for a run of one or more digits, ASCII
// or full-width, and the pattern that matches the most of a text wins,
// whatever its place in the list; of equals, the first.
TEST(NumberedPatterns, TheLongestMatchWinsWhateverTheOrder) {
  constexpr size_t kNoMatch = NumberedPatterns::kNoMatch;
  const std::string one_two = test::sj("１２．３");  // full-width digits and dot
  struct Case {
    std::vector<std::string> patterns;
    std::string text;
    size_t expected;
  };
  const std::vector<Case> cases = {
      {{"#.", "#.#", "#.#.#"}, "1. Intro", 0},
      {{"#.", "#.#", "#.#.#"}, "1.2 Use", 1},
      {{"#.", "#.#", "#.#.#"}, "12.34.5 Deep", 2},
      {{"#.#.#", "#.#", "#."}, "1.2 Use", 1},   // the order of the sections does not matter
      {{"#.#.#", "#.#", "#."}, "1. Intro", 2},
      {{"#.", "#.#"}, "x1.2", kNoMatch},
      {{"#.", "#.#"}, ".1", kNoMatch},          // a wildcard needs at least one digit
      {{"#."}, "123456789. Long numbers", 0},
      {{test::sj("#．#"), test::sj("#．")}, one_two, 0},  // full-width digits, the dot as written
      {{"#.#"}, test::sj("１.２ 混ぜた数字"), 0},
      {{"1.", "#."}, "1. Same length", 0},       // equals: the first
      {{"#.", "1."}, "1. Same length", 0},
      {{"x", "#"}, "x1", 0},
      {{test::sj("第#章"), test::sj("第#節")}, test::sj("第１２節 節"), 1},
      {{"(#)"}, "(12) item", 0},
      {{" #."}, "\t3. tab as a blank", 0},
      {{"##"}, "12", 0},                           // two runs: 1 and 2
      {{"##"}, "1", kNoMatch},
      {{"#1"}, "21", 0},                           // a run that leaves a digit for the pattern
      {{"", "#."}, "5. x", 1},
      {{"", "#."}, "none", 0},
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> views(c.patterns.begin(), c.patterns.end());
    const NumberedPatterns patterns(views, '#');
    EXPECT_EQ(patterns.best_match(c.text), c.expected) << c.text;
  }
}

// The scan's choice agrees with the model of the rules on lines made of
// digits, dots, blanks, tabs and letters, for pattern lists with and
// without the wildcard (without it, the first pattern a line begins with
// wins, as before DIGIT= existed).
TEST(NumberedPatterns, AgreeWithTheModelOfTheRules) {
  std::mt19937 random(22);
  const std::string alphabet = "12.#x \t";
  const auto random_text = [&](size_t most) {
    std::string text;
    const size_t n = random() % (most + 1);
    for (size_t i = 0; i < n; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> texts;
    std::vector<model::ModelPattern> model_patterns;
    const size_t count = 1 + random() % 4;
    for (size_t i = 0; i < count; ++i) {
      std::string pattern = random_text(4);
      std::erase(pattern, '\t');
      texts.push_back(pattern);
      model_patterns.push_back({pattern, static_cast<int>(i)});
    }
    std::string line = random_text(8);
    std::erase(line, '#');
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const NumberedPatterns numbered(views, '#');
    const PrefixList plain(views);
    const auto as_level = [](size_t index) {
      return index == PrefixList::kNoMatch ? std::optional<int>() : std::optional<int>(static_cast<int>(index));
    };
    EXPECT_EQ(as_level(numbered.best_match(line)), model::model_heading_level(model_patterns, {}, {}, '#', line))
        << "line [" << line << "] first pattern [" << texts[0] << "]";
    EXPECT_EQ(as_level(plain.first_match(line)), model::model_heading_level(model_patterns, {}, {}, 0, line))
        << "line [" << line << "]";
  }
}

}  // namespace
}  // namespace rivuvu
