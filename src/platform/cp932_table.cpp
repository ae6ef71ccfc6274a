/*
 * Runs single bytes and lead/second pairs through cp932_to_utf8 once and stores each result in a
 * fixed slot, so that later lookups are plain array reads.
 */
#include "platform/cp932_table.h"

#include <memory>
#include <string>

#include "platform/encoding.h"

namespace rivuvu::platform {
namespace {

// Bytes of one UTF-8 character at most: CP932 holds nothing beyond U+FFFF.
constexpr size_t kMostUtf8Bytes = 3;

Utf8Char pack(const std::optional<std::string>& utf8) {
  Utf8Char c;
  // Failed conversions keep size 0, just like slots that make_table skips.
  if (!utf8 || utf8->empty() || utf8->size() > kMostUtf8Bytes) return c;
  for (size_t i = 0; i < utf8->size(); ++i) c.bytes[i] = static_cast<uint8_t>((*utf8)[i]);
  c.size = static_cast<uint8_t>(utf8->size());
  return c;
}

std::unique_ptr<Cp932Table> make_table() {
  auto table = std::make_unique<Cp932Table>();
  for (int b = 0; b < 256; ++b) {
    if (is_lead_byte(static_cast<unsigned char>(b))) continue;
    const char byte = static_cast<char>(b);
    table->single[b] = pack(cp932_to_utf8(std::string_view(&byte, 1)));
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!is_lead_byte(static_cast<unsigned char>(lead))) continue;
    for (int second = Cp932Table::kFirstSecond; second <= 0xFC; ++second) {
      // The slot stays, empty: at() leaves no gap out, so 0x80 is column 64.
      if (second == 0x7F) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(second)};
      // For example, E0 40 goes to row 31, column 0: slot 31 * 189 = 5859.
      table->double_byte[Cp932Table::at(static_cast<unsigned char>(lead), static_cast<unsigned char>(second))] =
          pack(cp932_to_utf8(std::string_view(pair, 2)));
    }
  }
  return table;
}

}  // namespace

const Cp932Table& cp932_table() {
  // If make_table throws, the next call tries again.
  static const std::unique_ptr<Cp932Table> table = make_table();
  return *table;
}

}  // namespace rivuvu::platform
