#include "convert/heading_styles.h"

#include <algorithm>
#include <array>

#include "platform/encoding.h"

namespace rivuvu {
namespace {

// A number of a heading has at most this many digits: "2024.01.15" is a
// date, not section 2024.
constexpr size_t kMostDigits = 3;
// A line longer than this is text, whatever it begins with.
constexpr size_t kLongestHeading = 200;

constexpr unsigned char kFullWidthDigitLead = 0x82;
constexpr unsigned char kFullWidthZero = 0x4F, kFullWidthNine = 0x58;

// The double-byte texts the styles are made of, in Shift-JIS.
struct StyleTexts {
  std::string full_width_blank = platform::sjis("　");
  std::string full_width_dot = platform::sjis("．");
  std::string chapter_sign = platform::sjis("第");
  std::string open_bracket = platform::sjis("【");
  std::string close_bracket = platform::sjis("】");
  std::string open_parenthesis = platform::sjis("（");
  std::string close_parenthesis = platform::sjis("）");
  // What a chapter or a section may be called after its number.
  std::vector<std::string> units;
  // Marks that open headings (bullets such as ・ open list items instead).
  std::vector<std::string> marks;
  // Marks that end or continue a phrase: a numbering that they follow
  // ("(8).)", "1.,") is part of a sentence.
  std::vector<std::string> closing_marks;
  // Kanji numerals and their values; 十, 百 and 千 multiply.
  std::vector<std::pair<std::string, unsigned>> kanji_digits;
  std::vector<std::pair<std::string, unsigned>> kanji_multipliers;

  StyleTexts() {
    for (const char* unit : {"章", "節", "部", "編", "篇", "条", "項", "款", "回", "話", "幕", "巻"})
      units.push_back(platform::sjis(unit));
    for (const char* mark : {"■", "□", "◆", "◇", "●", "○", "◎", "◯", "★", "☆", "▲", "△", "▼", "▽"})
      marks.push_back(platform::sjis(mark));
    const std::array<const char*, 10> digits{"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    for (unsigned i = 0; i < digits.size(); ++i) kanji_digits.emplace_back(platform::sjis(digits[i]), i);
    kanji_multipliers = {{platform::sjis("十"), 10}, {platform::sjis("百"), 100}, {platform::sjis("千"), 1000}};
    for (const char* mark : {".", ",", ";", ":", ")", "]", "}", "、", "。", "，", "）", "」", "』", "】"})
      closing_marks.push_back(platform::sjis(mark));
  }
};

const StyleTexts& texts() {
  static const StyleTexts t;
  return t;
}

bool at(std::string_view line, size_t pos, std::string_view text) { return line.substr(pos, text.size()) == text; }

// The bytes of the digit at `pos` (1 or 2; 0 for none), and its value.
size_t digit_at(std::string_view line, size_t pos, unsigned& value) {
  if (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
    value = static_cast<unsigned>(line[pos] - '0');
    return 1;
  }
  if (pos + 1 < line.size() && static_cast<unsigned char>(line[pos]) == kFullWidthDigitLead) {
    const auto second = static_cast<unsigned char>(line[pos + 1]);
    if (second >= kFullWidthZero && second <= kFullWidthNine) {
      value = second - kFullWidthZero;
      return 2;
    }
  }
  return 0;
}

// Reads a number of digits at `pos`; false when there is none or it has too
// many digits.
bool read_digits(std::string_view line, size_t& pos, unsigned& number) {
  size_t digits = 0;
  number = 0;
  unsigned value = 0;
  for (size_t n; (n = digit_at(line, pos, value)) > 0; pos += n, ++digits) number = number * 10 + value;
  return digits > 0 && digits <= kMostDigits;
}

// Reads a number of kanji numerals at `pos` (一, 十二, 二十三, 百五); false
// when there is none.
bool read_kanji_number(std::string_view line, size_t& pos, unsigned& number) {
  const StyleTexts& t = texts();
  number = 0;
  unsigned pending = 0;
  bool any = false;
  for (;;) {
    bool matched = false;
    for (const auto& [text, value] : t.kanji_digits)
      if (at(line, pos, text)) {
        pending = pending * 10 + value;
        pos += text.size();
        matched = true;
        break;
      }
    if (!matched)
      for (const auto& [text, value] : t.kanji_multipliers)
        if (at(line, pos, text)) {
          number += (pending == 0 ? 1 : pending) * value;
          pending = 0;
          pos += text.size();
          matched = true;
          break;
        }
    if (!matched) break;
    any = true;
  }
  number += pending;
  return any;
}

// The length of a blank (ASCII or full-width) at `pos`, or 0.
size_t blank_at(std::string_view line, size_t pos) {
  if (pos < line.size() && line[pos] == ' ') return 1;
  return at(line, pos, texts().full_width_blank) ? texts().full_width_blank.size() : 0;
}

size_t skip_blanks(std::string_view line, size_t pos) {
  for (size_t n; (n = blank_at(line, pos)) > 0;) pos += n;
  return pos;
}

// The length of a dot (ASCII or full-width) at `pos`, or 0.
size_t dot_at(std::string_view line, size_t pos) {
  if (pos < line.size() && line[pos] == '.') return 1;
  return at(line, pos, texts().full_width_dot) ? texts().full_width_dot.size() : 0;
}

// Completes a style: the opening and the title after it.
std::optional<LineStyle> finish(LineStyle style, std::string_view line, size_t end, bool title_needed = true) {
  style.opening = std::string(line.substr(0, end));
  style.title = std::string(line.substr(skip_blanks(line, end)));
  if (title_needed && style.title.empty()) return std::nullopt;
  for (const std::string& mark : texts().closing_marks)
    if (at(style.title, 0, mark)) return std::nullopt;
  return style;
}

// 1. / 1.1 / 1.1. / １．２
std::optional<LineStyle> dotted_style(std::string_view line, size_t pos, LineStyle style) {
  style.kind = StyleKind::Dotted;
  bool final_dot = false;
  for (;;) {
    unsigned number = 0;
    if (!read_digits(line, pos, number)) return std::nullopt;
    style.numbers.push_back(number);
    style.form += kDigitsPlace;
    const size_t dot = dot_at(line, pos);
    if (dot == 0) break;
    style.form += line.substr(pos, dot);
    pos += dot;
    unsigned ignored = 0;
    if (digit_at(line, pos, ignored) == 0) {
      final_dot = true;
      break;
    }
  }
  // A lone number needs its dot ("50 個" is text); more numbers without a
  // final dot need a blank after them ("2.0では" is text).
  if (style.numbers.size() == 1 && !final_dot) return std::nullopt;
  if (!final_dot && blank_at(line, pos) == 0) return std::nullopt;
  return finish(std::move(style), line, pos);
}

// 第1章 / 第一節 / 第１２部
std::optional<LineStyle> chapter_style(std::string_view line, size_t pos, LineStyle style) {
  const StyleTexts& t = texts();
  style.kind = StyleKind::Chapter;
  style.form += t.chapter_sign;
  pos += t.chapter_sign.size();
  unsigned number = 0;
  if (read_digits(line, pos, number)) {
    style.form += kDigitsPlace;
  } else if (read_kanji_number(line, pos, number)) {
    style.form += kKanjiPlace;
  } else {
    return std::nullopt;
  }
  style.numbers.push_back(number);
  for (const std::string& unit : t.units)
    if (at(line, pos, unit)) {
      style.form += unit;
      return finish(std::move(style), line, pos + unit.size(), false);
    }
  return std::nullopt;
}

// (1) / （１）
std::optional<LineStyle> parenthesized_style(std::string_view line, size_t pos, std::string_view open,
                                             std::string_view close, LineStyle style) {
  style.kind = StyleKind::Parenthesized;
  style.form += open;
  pos += open.size();
  unsigned number = 0;
  if (!read_digits(line, pos, number) || !at(line, pos, close)) return std::nullopt;
  style.numbers.push_back(number);
  style.form += kDigitsPlace;
  style.form += close;
  return finish(std::move(style), line, pos + close.size());
}

}  // namespace

std::optional<LineStyle> line_style(std::string_view line) {
  if (line.size() > kLongestHeading) return std::nullopt;
  // The bytes that stand for numbers in a form never stand in a line.
  if (line.find(kDigitsPlace) != std::string_view::npos || line.find(kKanjiPlace) != std::string_view::npos)
    return std::nullopt;
  const StyleTexts& t = texts();
  const size_t start = skip_blanks(line, 0);
  LineStyle style;
  style.form = std::string(line.substr(0, start));
  unsigned ignored = 0;
  if (digit_at(line, start, ignored) > 0) return dotted_style(line, start, std::move(style));
  if (at(line, start, t.chapter_sign)) return chapter_style(line, start, std::move(style));
  if (at(line, start, "(")) return parenthesized_style(line, start, "(", ")", std::move(style));
  if (at(line, start, t.open_parenthesis))
    return parenthesized_style(line, start, t.open_parenthesis, t.close_parenthesis, std::move(style));
  if (at(line, start, t.open_bracket)) {
    if (line.find(t.close_bracket, start) == std::string_view::npos) return std::nullopt;
    style.kind = StyleKind::Bracket;
    style.form += t.open_bracket;
    // The bracketed words are the title.
    style.opening = std::string(line.substr(0, start + t.open_bracket.size()));
    style.title = std::string(line.substr(start + t.open_bracket.size()));
    return style;
  }
  for (const std::string& mark : t.marks)
    if (at(line, start, mark)) {
      // A mark repeated (■■■■) is a rule, not a heading.
      if (at(line, start + mark.size(), mark)) return std::nullopt;
      style.kind = StyleKind::Mark;
      style.form += mark;
      return finish(std::move(style), line, start + mark.size());
    }
  return std::nullopt;
}

std::optional<std::string> style_pattern(std::string_view form, char wildcard) {
  if (form.find(kKanjiPlace) != std::string_view::npos) return std::nullopt;
  std::string pattern(form);
  std::replace(pattern.begin(), pattern.end(), kDigitsPlace, wildcard);
  return pattern;
}

}  // namespace rivuvu
