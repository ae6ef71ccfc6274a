/*
 * Edits strings in place, reads numbers and splits paths, byte by byte. Case changes and path
 * splitting step over the second byte of a double-byte character, and both path cutters take their
 * cut from last_separator.
 */
#include "base/text.h"

#include <algorithm>

namespace rivuvu {

void trim_line(std::string& text) {
  size_t lf = text.find('\n');
  if (lf != std::string::npos) text.resize(lf);
  std::replace(text.begin(), text.end(), '\t', ' ');
}

void squeeze_blanks(std::string& text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\t'; });
}

void upcase(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (is_lead_byte(c)) {
      // A second byte can have the value of a lower-case letter and must not change; a lead byte
      // at the very end just ends the loop.
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      text[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
}

int32_t read_number(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  // Unsigned arithmetic wraps where signed overflow would be undefined: "-12" gives 12, then 0 -
  // 12, which casts to -12.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

size_t last_separator(std::string_view path) {
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    if (is_lead_byte(static_cast<unsigned char>(path[i]))) {
      ++i;  // its second byte may be 0x5C and is no separator
    } else if (is_separator(path[i])) {
      last = i;
    }
  }
  return last;
}

std::string strip_trailing_backslash(std::string_view path) {
  // Comparing only the last byte would cut a double-byte character that ends in 0x5C.
  if (!path.empty() && last_separator(path) == path.size() - 1)
    path.remove_suffix(1);
  return std::string(path);
}

std::string base_name(std::string_view path) {
  size_t sep = last_separator(path);
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

}  // namespace rivuvu
