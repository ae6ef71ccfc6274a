#include "platform/cp932_table.h"

#include <memory>
#include <string>

#include "platform/encoding.h"

namespace rivuvu::platform {
namespace {

Utf8Char pack(const std::optional<std::string>& utf8) {
  Utf8Char c;
  if (!utf8 || utf8->empty() || utf8->size() > 4) return c;
  for (size_t i = 0; i < utf8->size(); ++i)
    c.bytes |= static_cast<uint32_t>(static_cast<unsigned char>((*utf8)[i])) << (8 * i);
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
    for (int second = 0x40; second <= 0xFC; ++second) {
      if (second == 0x7F) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(second)};
      table->double_byte[lead * 256 + second] = pack(cp932_to_utf8(std::string_view(pair, 2)));
    }
  }
  return table;
}

}  // namespace

const Cp932Table& cp932_table() {
  static const std::unique_ptr<Cp932Table> table = make_table();
  return *table;
}

}  // namespace rivuvu::platform
