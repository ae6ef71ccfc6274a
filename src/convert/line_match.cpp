#include "convert/line_match.h"

namespace rivuvu {
namespace {

constexpr char tab_as_blank(char c) { return c == '\t' ? ' ' : c; }

// Full-width digits: ０ (82 4F) to ９ (82 58).
constexpr unsigned char kFullWidthDigitLead = 0x82;
constexpr unsigned char kFullWidthZero = 0x4F, kFullWidthNine = 0x58;

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The bytes of the digit that begins `text` (1 or 2), or 0 for none.
size_t digit_at(std::string_view text, size_t at) {
  if (at < text.size() && is_ascii_digit(text[at])) return 1;
  if (at + 1 < text.size() && static_cast<unsigned char>(text[at]) == kFullWidthDigitLead) {
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second >= kFullWidthZero && second <= kFullWidthNine) return 2;
  }
  return 0;
}

// The end of the longest match of pattern[p..] against text[t..], or
// nothing.
std::optional<size_t> longest_match(std::string_view pattern, size_t p, std::string_view text, size_t t,
                                    char wildcard) {
  while (p < pattern.size() && pattern[p] != wildcard) {
    if (t >= text.size() || tab_as_blank(text[t]) != pattern[p]) return std::nullopt;
    ++p;
    ++t;
  }
  if (p == pattern.size()) return t;
  size_t run_end = t;
  for (size_t n; (n = digit_at(text, run_end)) > 0;) run_end += n;
  if (run_end == t) return std::nullopt;
  // Followed by the end or by a byte that no digit begins with, the
  // wildcard can only take the whole run.
  const bool next_may_be_digit =
      p + 1 < pattern.size() && (pattern[p + 1] == wildcard || is_ascii_digit(pattern[p + 1]) ||
                                 static_cast<unsigned char>(pattern[p + 1]) == kFullWidthDigitLead);
  if (!next_may_be_digit) return longest_match(pattern, p + 1, text, run_end, wildcard);
  // Otherwise every shorter run is tried too, and the match that reaches
  // furthest wins.
  std::optional<size_t> best;
  for (size_t end = t, n; (n = digit_at(text, end)) > 0;) {
    end += n;
    const std::optional<size_t> reached = longest_match(pattern, p + 1, text, end, wildcard);
    if (reached && (!best || *reached > *best)) best = reached;
  }
  return best;
}

}  // namespace

bool begins_with_trimmed(std::string_view text, std::string_view key) {
  if (key.size() > text.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (tab_as_blank(text[i]) != key[i]) return false;
  return true;
}

bool equals_trimmed(std::string_view text, std::string_view title) {
  return text.size() == title.size() && begins_with_trimmed(text, title);
}

PrefixList::PrefixList(std::vector<std::string_view> keys) : keys_(std::move(keys)) {
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i].empty()) {
      if (first_empty_key_ == kNoMatch) first_empty_key_ = i;
    } else {
      candidates_[static_cast<unsigned char>(keys_[i][0])].push_back(static_cast<uint32_t>(i));
    }
  }
}

size_t PrefixList::first_match_among(std::string_view text,
                                     const std::vector<uint32_t>& tried) const {
  for (uint32_t i : tried) {
    if (i > first_empty_key_) break;
    if (begins_with_trimmed(text, keys_[i])) return i;
  }
  return first_empty_key_;
}

NumberedPatterns::NumberedPatterns(std::vector<std::string_view> patterns, char wildcard)
    : patterns_(std::move(patterns)), wildcard_(wildcard) {
  for (size_t i = 0; i < patterns_.size(); ++i) {
    const std::string_view p = patterns_[i];
    if (p.empty()) {
      if (first_empty_ == kNoMatch) first_empty_ = i;
      continue;
    }
    const auto index = static_cast<uint32_t>(i);
    if (p[0] != wildcard_) {
      candidates_[static_cast<unsigned char>(p[0])].push_back(index);
      // A text's tab is compared as a blank.
      if (p[0] == ' ') candidates_[static_cast<unsigned char>('\t')].push_back(index);
      continue;
    }
    for (char d = '0'; d <= '9'; ++d) candidates_[static_cast<unsigned char>(d)].push_back(index);
    candidates_[kFullWidthDigitLead].push_back(index);
  }
}

std::optional<size_t> NumberedPatterns::match_length(std::string_view pattern, std::string_view text,
                                                     char wildcard) {
  return longest_match(pattern, 0, text, 0, wildcard);
}

size_t NumberedPatterns::best_match(std::string_view text) const {
  size_t best = first_empty_;
  size_t best_length = 0;
  if (text.empty()) return best;
  for (uint32_t i : candidates_[static_cast<unsigned char>(text[0])]) {
    const std::optional<size_t> length = longest_match(patterns_[i], 0, text, 0, wildcard_);
    if (!length) continue;
    // Equal lengths: the pattern stored first (the lists are in order, but
    // an empty pattern may stand before them).
    if (best == kNoMatch || *length > best_length || (*length == best_length && i < best)) {
      best = i;
      best_length = *length;
    }
  }
  return best;
}

}  // namespace rivuvu
