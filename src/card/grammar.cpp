#include "card/grammar.h"

#include <cstring>

namespace rivuvu::card {
namespace {

// Digits read after a code at most: enough to tell a number of the wrong
// width, and nothing overflows.
constexpr size_t kMostDigitsRead = 6;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the number after a code at `at` into `code`; card numbers may be
// bracketed, as in a source card file.
void read_number(std::string_view line, size_t at, bool may_bracket, Code& code) {
  size_t i = at;
  if (may_bracket && i < line.size() && line[i] == '[') {
    code.bracketed = true;
    ++i;
  }
  int value = 0;
  size_t digits = 0;
  while (i < line.size() && is_digit(line[i]) && digits < kMostDigitsRead) {
    value = value * 10 + (line[i] - '0');
    ++digits;
    ++i;
  }
  while (i < line.size() && is_digit(line[i])) {
    ++digits;
    ++i;
  }
  if (code.bracketed) {
    if (i < line.size() && line[i] == ']')
      ++i;
    else
      digits = 0;  // "[" without its "]" is no bracketed number
  }
  code.number = digits > 0 ? value : -1;
  code.digits = digits;
  code.end = digits > 0 ? i : at;
}

}  // namespace

ShiftJisFault find_shift_jis_fault(std::string_view line) {
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    // Most card text is ASCII: eight bytes at a time while it is.
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = p[i];
    if (is_single_byte(c)) {
      ++i;
    } else if (is_lead_byte(c)) {
      if (i + 1 == n) return {ShiftJisFault::SplitCharacter, i};
      if (!is_second_byte(p[i + 1])) return {ShiftJisFault::BadByte, i};
      i += 2;
    } else {
      return {ShiftJisFault::BadByte, i};
    }
  }
  return {};
}

bool next_code(std::string_view line, size_t from, Code& code) {
  size_t i = from;
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (is_lead_byte(c)) {
      i += 2;
      continue;
    }
    if (c != kCaret || i + 1 >= line.size()) {
      ++i;
      continue;
    }
    const std::string_view rest = line.substr(i);
    code = Code{};
    code.at = i;
    if (rest.starts_with(kCardStartMarker)) {
      code.kind = CodeKind::CardStart;
      read_number(line, i + kCardStartMarker.size(), true, code);
    } else if (rest.starts_with(kLinkMarker)) {
      code.kind = CodeKind::Link;
      read_number(line, i + kLinkMarker.size(), true, code);
    } else if (rest.starts_with(kPopupLinkMarker)) {
      code.kind = CodeKind::PopupLink;
      read_number(line, i + kPopupLinkMarker.size(), false, code);
    } else if (rest.starts_with(kPopupCodeMarker)) {
      code.kind = CodeKind::PopupCode;
      read_number(line, i + kPopupCodeMarker.size(), false, code);
    } else if (rest.starts_with(kLinkEndMarker)) {
      code.kind = CodeKind::LinkEnd;
      code.end = i + kLinkEndMarker.size();
    } else {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

Label link_label(std::string_view line, size_t after) {
  Label label;
  Code code;
  size_t i = after;
  while (next_code(line, i, code)) {
    if (code.kind == CodeKind::LinkEnd) {
      label.text = line.substr(after, code.at - after);
      label.end = code.end;
      label.found = true;
      return label;
    }
    i = code.at + 1;
  }
  label.text = line.substr(after);
  label.end = line.size();
  return label;
}

bool is_menu_line(std::string_view line) {
  size_t i = 0;
  bool any = false;
  for (;;) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) return any;
    if (!line.substr(i).starts_with(kLinkMarker)) return false;
    Code code;
    if (!next_code(line, i, code) || code.at != i || code.kind != CodeKind::Link || code.number < 0)
      return false;
    const Label label = link_label(line, code.end);
    if (!label.found) return false;
    i = label.end;
    any = true;
  }
}

int card_start_number(std::string_view line, Code* out) {
  Code code;
  if (!line.starts_with(kCardStartMarker) || !next_code(line, 0, code) || code.at != 0)
    return -1;
  if (out) *out = code;
  return code.number;
}

}  // namespace rivuvu::card
