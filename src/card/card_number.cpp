/*
 * Writes numbers with leading zeros, or "?" for a negative one where a message names it.
 */
#include "card/card_number.h"

#include <charconv>

namespace rivuvu::card {

void append_padded_number(std::string& text, int64_t value, size_t width) {
  // Page splits write numbers often: printf's "%0*d" without printf.
  char digits[32];
  // Negating as unsigned also works for the lowest int64_t, whose magnitude no int64_t can hold.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  const size_t count = static_cast<size_t>(end - digits);
  size_t room = width;
  if (value < 0) {
    text += '-';
    // The sign takes one place: -7 at width 3 becomes "-07". A width of 0 must not wrap around.
    if (room > 0) --room;
  }
  if (count < room) text.append(room - count, '0');
  text.append(digits, count);
}

std::string padded_number(int64_t value, size_t width) {
  std::string text;
  append_padded_number(text, value, width);
  return text;
}

std::string number_text(int64_t number, size_t width) { return number < 0 ? "?" : padded_number(number, width); }

}  // namespace rivuvu::card
