// The known word nearest to a misspelt one, for hints such as "DOC= のこと
// ですか?" after a key that the program does not know.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace rivuvu {

// The number of single-byte edits (an insertion, a deletion, a change, or
// two neighbours swapped) that turn one text into the other.
size_t edit_distance(std::string_view a, std::string_view b);

// The index of the known word that `word` most likely means: the nearest by
// edit_distance when it is near enough for its length (one edit in a short
// word, two in a longer one, three from nine bytes on), or else a known
// word that begins the other or that the other begins, when the shorter of
// the two has at least three bytes. Nothing when no word is near; the first
// of equally near words wins.
std::optional<size_t> nearest_word(std::string_view word, std::span<const std::string_view> known);

}  // namespace rivuvu
