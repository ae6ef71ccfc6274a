// UTF-8 text into CP932 by a table of every character below U+10000, made
// once from the host's converter, in one pass over the bytes: runs of ASCII
// are copied in blocks, every other character is one look into the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rivuvu::platform {

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// 〓, which stands for a character that CP932 cannot hold and for each byte
// that is not UTF-8.
inline constexpr std::string_view kCp932Substitute = "\x81\xAC";

// The length of the valid UTF-8 character that begins the bytes (1 to 4;
// no overlong form, no surrogate, nothing past U+10FFFF), or 0 when they
// begin with none. `incomplete` tells whether the bytes end before a
// character that they begin validly.
size_t utf8_character_length(std::string_view bytes, bool& incomplete);

// The CP932 form of one character: its byte, or its lead byte and second
// byte, the first byte in the low half. A second byte is never zero, so a
// zero high half tells a single byte.
using Cp932Form = uint16_t;
// CP932 has no place for the character: it is written as 〓.
inline constexpr Cp932Form kNoCp932Form = 0xFFFF;
// The converter takes the character but writes nothing for it.
inline constexpr Cp932Form kEmptyCp932Form = 0xFFFE;

// What the host's converter makes of each character: every character below
// U+10000, and the tag characters U+E0000 to U+E007F, which a converter may
// take for characters it writes nothing for. CP932 holds nothing else.
struct Cp932Forms {
  static constexpr char32_t kBasicEnd = 0x10000, kTagsStart = 0xE0000, kTagsEnd = 0xE0080;
  Cp932Form basic[kBasicEnd];
  Cp932Form tags[kTagsEnd - kTagsStart];

  Cp932Form of(char32_t c) const {
    if (c < kBasicEnd) return basic[c];
    return c >= kTagsStart && c < kTagsEnd ? tags[c - kTagsStart] : kNoCp932Form;
  }
};

// The table, made from the host's converter on the first call; safe to call
// from several threads.
const Cp932Forms& cp932_forms();

// Output bytes that a transcoding of `utf8_bytes` bytes may need: a 〓 for
// each byte at most, and the room that copies in blocks write past the end.
constexpr size_t cp932_room_for(size_t utf8_bytes) { return 2 * utf8_bytes + 16; }

// What one block's transcoding wrote and replaced.
struct TranscodedBlock {
  size_t size = 0;                 // CP932 bytes written
  uint64_t substitutions = 0;      // 〓 written
  size_t first_substitution = 0;   // offset in the block's text of the first, when there is one
};

// Transcodes `text` into `out`, which has cp932_room_for(text.size())
// bytes: each character that CP932 holds as CP932 has it, 〓 for one that
// it cannot hold and for each byte that is not part of a valid character.
// The text must not end inside a character that more bytes would complete
// (see utf8_unfinished_tail): its end is taken for the end of the text.
TranscodedBlock transcode_utf8_block(std::string_view text, char* out);

// How far `text` is whole valid UTF-8 characters: the offset of the first
// byte that begins none (its end taken for the end of the text), or its
// size; and whether a byte above 0x7F came before.
struct Utf8Prefix {
  size_t valid = 0;
  bool beyond_ascii = false;
};
Utf8Prefix utf8_valid_prefix(std::string_view text);

// How many bytes at the end of `text` begin a character that the bytes
// after them may complete (0 to 3): a block of a longer text ends before them.
size_t utf8_unfinished_tail(std::string_view text);

}  // namespace rivuvu::platform
