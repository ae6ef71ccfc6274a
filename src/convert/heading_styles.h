// The numbering styles that open heading lines in plain-text documents:
// dotted numbers (1. / 1.1 / 1.1.1, ASCII or full-width, with or without a
// final dot), chapters and sections (第1章, 第一節), marks (■ ◆ ● ☆ and
// the like), 【…】 and parenthesized numbers ((1), （１）), each possibly
// indented.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivuvu {

enum class StyleKind { Dotted, Chapter, Mark, Bracket, Parenthesized };

struct LineStyle {
  StyleKind kind = StyleKind::Mark;
  // The style's form: the line's opening bytes with each number of digits
  // as kDigitsPlace and each number in kanji as kKanjiPlace. Lines of one
  // style share it.
  std::string form;
  // The line's opening bytes as they stand (the numbering and its indent).
  std::string opening;
  // The numbers of the numbering, in order (kanji numbers read as values).
  std::vector<unsigned> numbers;
  // What follows the numbering, without the blanks before it.
  std::string title;
};

// Stand for a number in a style's form.
inline constexpr char kDigitsPlace = '\x01';
inline constexpr char kKanjiPlace = '\x02';

// The style that opens a line (in the form trim_line gives it: tabs as
// blanks, no line feed), or nothing: a line that begins with no style, or
// whose numbering looks like something else (a number of more than three
// digits, as in a date; a bare "1" with no dot; a mark repeated as a rule).
std::optional<LineStyle> line_style(std::string_view line);

// The pattern of a style's form with `wildcard` for its numbers of digits;
// nothing for a form with a kanji number, which no pattern stands for.
std::optional<std::string> style_pattern(std::string_view form, char wildcard);

}  // namespace rivuvu
