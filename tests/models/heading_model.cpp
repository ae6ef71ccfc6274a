/*
 * Decides whether a line is a heading in two steps: the patterns propose a level, then the cut
 * list and the pass list can take it back. Without a wildcard the patterns are compared as plain
 * prefixes; with one, a recursive search collects the end of every possible match and the furthest
 * end decides.
 */
#include "models/heading_model.h"

namespace rivuvu::model {
namespace {

char as_blank(char c) { return c == '\t' ? ' ' : c; }

// Only the line's tabs become blanks, so a prefix that holds a tab matches nothing. An empty
// prefix matches every line.
bool plain_prefix(std::string_view line, std::string_view prefix) {
  if (prefix.size() > line.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (as_blank(line[i]) != prefix[i]) return false;
  return true;
}

// Bytes of one digit at `at` (1, 2, or 0 for none).
size_t digit_bytes(std::string_view line, size_t at) {
  if (at < line.size() && line[at] >= '0' && line[at] <= '9') return 1;
  // The casts matter where char is signed: 0x82 would otherwise compare as a negative number.
  if (at + 1 < line.size() && static_cast<unsigned char>(line[at]) == 0x82 &&
      static_cast<unsigned char>(line[at + 1]) >= 0x4F && static_cast<unsigned char>(line[at + 1]) <= 0x58)
    return 2;
  return 0;
}

// Every end of a match of pattern[p..] at line[t..]: all ways, tried
// without cleverness.
void match_ends(std::string_view pattern, size_t p, std::string_view line, size_t t, char wildcard,
                std::vector<size_t>& ends) {
  if (p == pattern.size()) {
    ends.push_back(t);
    return;
  }
  if (pattern[p] != wildcard) {
    if (t < line.size() && as_blank(line[t]) == pattern[p]) match_ends(pattern, p + 1, line, t + 1, wildcard, ends);
    return;
  }
  // Goes on after each further digit, so one end can be found more than once: two wildcards on
  // "123" give the ends 2, 3 and 3.
  for (size_t at = t, n; (n = digit_bytes(line, at)) > 0;) {
    at += n;
    match_ends(pattern, p + 1, line, at, wildcard, ends);
  }
}

}  // namespace

std::optional<int> model_heading_level(const std::vector<ModelPattern>& patterns,
                                       const std::vector<std::string>& cut_list,
                                       const std::vector<std::string>& pass_list, char wildcard,
                                       std::string_view line) {
  std::optional<int> level;
  if (wildcard == 0) {
    for (const ModelPattern& p : patterns)
      if (plain_prefix(line, p.text)) {
        level = p.level;
        break;
      }
  } else {
    size_t best = 0;
    for (const ModelPattern& p : patterns) {
      std::vector<size_t> ends;
      match_ends(p.text, 0, line, 0, wildcard, ends);
      // Testing for no level yet lets even an empty match count; the strict comparison keeps the
      // earlier pattern on a tie.
      for (size_t end : ends)
        if (!level || end > best) {
          level = p.level;
          best = end;
        }
    }
  }
  if (!level) return std::nullopt;
  // The wildcard has no special meaning in the cut list and matches only itself there.
  for (const std::string& c : cut_list)
    if (plain_prefix(line, c)) return std::nullopt;
  for (const std::string& p : pass_list) {
    std::vector<size_t> ends;
    if (wildcard == 0 ? plain_prefix(line, p) : (match_ends(p, 0, line, 0, wildcard, ends), !ends.empty()))
      return std::nullopt;
  }
  return level;
}

}  // namespace rivuvu::model
