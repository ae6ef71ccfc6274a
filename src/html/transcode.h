// Card text in UTF-8: Shift-JIS (CP932) transcoded, each ASCII byte in the
// form that the output's format gives it (an escape, or the byte itself),
// control bytes shown as their pictures. Knows no output format itself.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rivuvu::html {

// The printable ASCII bytes that a format writes otherwise, and how.
class AsciiForms {
 public:
  explicit AsciiForms(std::vector<std::pair<char, std::string_view>> escapes);

  // Empty for a byte that stands for itself.
  std::string_view form(unsigned char c) const { return form_[c]; }
  const std::vector<char>& escaped() const { return escaped_; }
  // The most output bytes that one input byte becomes.
  size_t most_bytes_per_byte() const { return most_; }

 private:
  std::array<std::string_view, 128> form_{};
  std::vector<char> escaped_;
  size_t most_;
};

// Appends the text; a byte sequence that is not Shift-JIS becomes U+FFFD
// and makes the result false.
bool append_utf8(std::string& out, std::string_view sjis, const AsciiForms& forms);

}  // namespace rivuvu::html
