// Transcoding between the program's Shift-JIS (CP932) and the host's UTF-8.
// Used only at the edges: the console and host file names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rivuvu::platform {

// The classes of Shift-JIS bytes, for every reader of the program's text.
// A byte that opens a double-byte character:
constexpr bool is_lead_byte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
// A byte that may follow a lead byte as the character's second byte:
constexpr bool is_second_byte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }
// A byte that is a character by itself: ASCII and half-width katakana.
constexpr bool is_single_byte(unsigned char c) { return c < 0x80 || (c >= 0xA1 && c <= 0xDF); }

// True when every byte is ASCII: the text is then the same in CP932 and in
// UTF-8.
constexpr bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// The whole text as UTF-8, or nothing when some byte sequence is not CP932.
std::optional<std::string> cp932_to_utf8(std::string_view sjis);

// The whole text as CP932, or nothing when it is not UTF-8 that CP932 can hold.
std::optional<std::string> utf8_to_cp932(std::string_view utf8);

// Readable Japanese literals in the source: a UTF-8 text given once, returned
// as its Shift-JIS bytes. Aborts on a text that CP932 cannot hold (a fault in
// the program's own literals).
std::string sjis(std::string_view utf8_literal);

// Streams CP932 text out as UTF-8. A lead byte that ends one piece waits for
// the next piece, so a character split between two writes arrives whole.
// Bytes that form no valid character pass unchanged.
class Cp932ToUtf8Stream {
 public:
  // The UTF-8 bytes ready to be written for this piece of CP932 text.
  std::string feed(std::string_view piece);
  // Whatever is still held back (a lone lead byte), unchanged.
  std::string flush();

 private:
  std::string held_;
};

}  // namespace rivuvu::platform
