#include "base/spelling.h"

#include <algorithm>
#include <vector>

namespace rivuvu {
namespace {

// Edits that a word of this many bytes may be away from the one meant.
size_t edits_allowed(size_t length) {
  if (length <= 4) return 1;
  if (length <= 8) return 2;
  return 3;
}

// Below this length a word that merely begins another says too little.
constexpr size_t kShortestPrefixHint = 3;

bool one_begins_the_other(std::string_view a, std::string_view b) {
  const std::string_view shorter = a.size() < b.size() ? a : b;
  const std::string_view longer = a.size() < b.size() ? b : a;
  return shorter.size() >= kShortestPrefixHint && longer.substr(0, shorter.size()) == shorter;
}

}  // namespace

size_t edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the table: the row before the last, the last, this one.
  std::vector<size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

std::optional<size_t> nearest_word(std::string_view word, std::span<const std::string_view> known) {
  std::optional<size_t> best;
  size_t best_distance = 0;
  for (size_t i = 0; i < known.size(); ++i) {
    const size_t d = edit_distance(word, known[i]);
    if (d == 0) return i;
    if (d > edits_allowed(std::max(word.size(), known[i].size()))) continue;
    if (!best || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  if (best) return best;
  for (size_t i = 0; i < known.size(); ++i)
    if (one_begins_the_other(word, known[i])) return i;
  return std::nullopt;
}

}  // namespace rivuvu
