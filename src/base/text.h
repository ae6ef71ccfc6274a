// Byte-wise text helpers for Shift-JIS strings. A second byte of a
// double-byte character is never a tab, line feed or blank, so these leave
// double-byte characters intact.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace rivuvu {

using platform::is_lead_byte;

// Every tab becomes one blank; the text ends at its first line feed, which
// is removed.
void trim_line(std::string& text);
// Removes every blank and tab.
void squeeze_blanks(std::string& text);
// 'a' to 'z' become upper case; the second byte of a double-byte character
// is left alone, so a Japanese name stays the same name.
void upcase(std::string& text);
inline bool starts_with(std::string_view text, std::string_view key) {
  return text.substr(0, key.size()) == key;
}
// The decimal value of the leading digits, an optional sign first; 0 without
// digits. Wraps as a 32-bit number.
int32_t read_number(std::string_view text);
// The low 16 bits of a number, as the 16-bit parameters keep them.
inline int16_t low16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

// True for either path separator. Callers that split paths use
// last_separator, which skips the second bytes of double-byte characters.
bool is_separator(char c);
// Index of the last separator, or npos.
size_t last_separator(std::string_view path);
// The path without one trailing separator.
std::string strip_trailing_backslash(std::string_view path);
// The part of a path after its last separator.
std::string base_name(std::string_view path);

}  // namespace rivuvu
