// CP932 to UTF-8 by table, for text that is transcoded in bulk (the pages
// of an exported card file): the table is made once from the C library's
// iconv ("CP932"), so both give the same characters.
#pragma once

#include <array>
#include <cstdint>

namespace rivuvu::platform {

// One character's UTF-8 form: its bytes in the low bytes of `bytes` (first
// byte lowest) and their count, 0 for a byte sequence that is no character.
struct Utf8Char {
  uint32_t bytes = 0;
  uint8_t size = 0;
};

struct Cp932Table {
  std::array<Utf8Char, 256> single;         // by byte
  std::array<Utf8Char, 65536> double_byte;  // by lead byte * 256 + second byte
};

// The table, made on first use; safe to call from several threads.
const Cp932Table& cp932_table();

}  // namespace rivuvu::platform
