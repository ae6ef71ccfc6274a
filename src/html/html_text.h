// Card text as HTML: transcoded to UTF-8 with every character that HTML
// gives a meaning escaped.
#pragma once

#include <string>
#include <string_view>

namespace rivuvu::html {

// Appends the text; a byte sequence that is not Shift-JIS becomes U+FFFD
// and makes the result false.
bool append_text(std::string& out, std::string_view sjis);

// Appends the text without its caret codes (a link keeps its label).
bool append_plain(std::string& out, std::string_view sjis);

}  // namespace rivuvu::html
