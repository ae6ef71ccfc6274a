#include "platform/text_codes.h"

#include <array>

namespace rivuvu::platform {
namespace {

size_t nothing_unfinished(std::string_view) { return 0; }
size_t same_size(size_t text_bytes) { return text_bytes; }

constexpr TextCodeRow kByteForByte{TextCode::Cp932, "CP932", "", nullptr, nothing_unfinished, same_size};

constexpr std::array kRows = {
    TextCodeRow{TextCode::Utf8, "UTF-8", kUtf8ByteOrderMark, transcode_utf8_block, utf8_unfinished_tail,
                cp932_room_for},
};

}  // namespace

const TextCodeRow* text_code_row(TextCode code) {
  for (const TextCodeRow& row : kRows)
    if (row.code == code) return &row;
  return nullptr;
}

const TextCodeRow& byte_for_byte_row() { return kByteForByte; }

}  // namespace rivuvu::platform
