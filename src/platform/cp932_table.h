// CP932 to UTF-8 by table, for text that is transcoded in bulk (the pages
// of an exported card file): the table is made once from the C library's
// iconv ("CP932"), so both give the same characters.
#pragma once

#include <array>
#include <cstdint>

namespace rivuvu::platform {

// One character's UTF-8 form: its bytes (every CP932 character has at most
// three) and their count, 0 for a byte sequence that is no character. Four
// bytes, so that the common characters of a text stay in the cache.
struct Utf8Char {
  uint8_t bytes[3] = {0, 0, 0};
  uint8_t size = 0;
};

struct Cp932Table {
  // The lead bytes 0x81-0x9F and 0xE0-0xFC, and the second bytes 0x40-0xFC.
  static constexpr unsigned kLeads = 60, kSeconds = 189;
  static constexpr unsigned char kFirstSecond = 0x40, kSecondLeadRange = 0xE0, kLeadsBelow = 31;
  std::array<Utf8Char, 256> single;  // by byte
  std::array<Utf8Char, kLeads * kSeconds> double_byte;

  // The character of a lead byte and a second byte (as is_lead_byte and
  // is_second_byte of the card grammar tell them).
  const Utf8Char& pair(unsigned char lead, unsigned char second) const { return double_byte[at(lead, second)]; }
  static constexpr unsigned at(unsigned char lead, unsigned char second) {
    const unsigned row = lead < kSecondLeadRange ? lead - 0x81u : lead - kSecondLeadRange + kLeadsBelow;
    return row * kSeconds + (second - kFirstSecond);
  }
};

// The table, made on first use; safe to call from several threads.
const Cp932Table& cp932_table();

}  // namespace rivuvu::platform
