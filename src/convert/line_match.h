// Comparisons of a document line in the form trim_line gives it (every tab
// as one blank, no line feed) without making that trimmed copy, and a list
// of prefixes that finds the first one a line begins with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivuvu {

// A read without the line feed that ends it (a read holds at most one, last).
constexpr std::string_view line_text(std::string_view read) {
  if (!read.empty() && read.back() == '\n') read.remove_suffix(1);
  return read;
}

// Views of the job's strings, as the lists below take their keys.
inline std::vector<std::string_view> views_of(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// True when `text` (tabs counting as blanks) begins with all of `key`.
bool begins_with_trimmed(std::string_view text, std::string_view key);
// True when `text` (tabs counting as blanks) is exactly `title`.
bool equals_trimmed(std::string_view text, std::string_view title);

// Keys tried in their order; the first one a text begins with wins. Only the
// keys that can match a text's first byte are compared, so a long list costs
// little per line. The list refers to the keys' bytes; they must outlive it.
class PrefixList {
 public:
  static constexpr size_t kNoMatch = static_cast<size_t>(-1);

  explicit PrefixList(std::vector<std::string_view> keys);

  // Index of the first key that `text` begins with (tabs counting as
  // blanks), or kNoMatch.
  size_t first_match(std::string_view text) const {
    // Most texts begin with a byte that no key begins with.
    if (text.empty()) return first_empty_key_;
    const std::vector<uint32_t>& tried = candidates_[static_cast<unsigned char>(first_byte(text))];
    return tried.empty() ? first_empty_key_ : first_match_among(text, tried);
  }
  bool matches(std::string_view text) const { return first_match(text) != kNoMatch; }

 private:
  static constexpr size_t kByteValues = 256;

  // The first byte of a non-empty text as the keys see it (a tab as a
  // blank).
  static constexpr char first_byte(std::string_view text) {
    return text[0] == '\t' ? ' ' : text[0];
  }
  size_t first_match_among(std::string_view text, const std::vector<uint32_t>& tried) const;

  std::vector<std::string_view> keys_;
  // Per first byte of a text: the non-empty keys that may match it, in list
  // order.
  std::array<std::vector<uint32_t>, kByteValues> candidates_;
  // The first empty key, which matches every text, or kNoMatch; a key after
  // it is never the first match.
  size_t first_empty_key_ = kNoMatch;
};

// Heading patterns in which one character (DIGIT=) stands for a run of one
// or more digits, ASCII or full-width (０ to ９), mixed as they come. A text
// is taken by the pattern that matches the most of it, whatever the order of
// the patterns; of patterns that match equally much, the first. Tabs in the
// text count as blanks. The list refers to the patterns' bytes; they must
// outlive it.
class NumberedPatterns {
 public:
  static constexpr size_t kNoMatch = PrefixList::kNoMatch;

  NumberedPatterns(std::vector<std::string_view> patterns, char wildcard);

  // Index of the pattern that matches the most of `text`, or kNoMatch.
  size_t best_match(std::string_view text) const;
  // The bytes of `text` that the pattern matches at its start, or nothing.
  static std::optional<size_t> match_length(std::string_view pattern, std::string_view text, char wildcard);

 private:
  static constexpr size_t kByteValues = 256;

  std::vector<std::string_view> patterns_;
  char wildcard_;
  // Per first byte of a text: the patterns that may match it, in order.
  std::array<std::vector<uint32_t>, kByteValues> candidates_;
  // Empty patterns match every text with no byte.
  size_t first_empty_ = kNoMatch;
};

}  // namespace rivuvu
