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

// Appends the text without its caret codes, as Shift-JIS.
void append_without_codes(std::string& out, std::string_view sjis);

// The text in UTF-8, nothing escaped (a byte sequence that is not
// Shift-JIS becomes U+FFFD).
std::string utf8_of(std::string_view sjis);

// Appends UTF-8 text with every character that HTML gives a meaning
// escaped.
void append_html(std::string& out, std::string_view utf8);

// Appends what append_text() made of a text, its escapes undone: the text
// in UTF-8.
void append_unescaped(std::string& out, std::string_view html);

}  // namespace rivuvu::html
