// The host's part of the transcoding between CP932 and UTF-8, which the
// portable part (encoding.cpp) calls for text that is not all ASCII; and the
// splitting of a stream of CP932 text into characters, for the streams of
// any output form. Only the platform's own files include this header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace rivuvu::platform::host {

// The whole text as UTF-8; nothing when some byte sequence is not CP932.
std::optional<std::string> convert_to_utf8(std::string_view cp932);
// The whole text as CP932; nothing when it is not UTF-8 that CP932 can hold.
std::optional<std::string> convert_to_cp932(std::string_view utf8);

// The characters of `held` and then `piece`, each given through
// `convert(bytes)` (an optional text of the output form). A lead byte that
// ends the text waits in `held` for the next piece; a byte that forms no
// character is given as the character of its code.
template <class Text, class Convert>
Text feed_characters(std::string& held, std::string_view piece, Convert convert) {
  using Unit = typename Text::value_type;
  std::string text = held;
  text.append(piece);
  held.clear();
  Text out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<Unit>(c));
      ++i;
      continue;
    }
    size_t length = 1;
    if (is_lead_byte(c)) {
      if (i + 1 == text.size()) {
        held.push_back(static_cast<char>(c));
        break;
      }
      length = 2;
    }
    if (auto converted = convert(std::string_view(text).substr(i, length))) {
      out += *converted;
      i += length;
      continue;
    }
    out.push_back(static_cast<Unit>(c));
    ++i;
  }
  return out;
}

}  // namespace rivuvu::platform::host
