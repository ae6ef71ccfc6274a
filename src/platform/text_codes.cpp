/*
 * Holds the constant table of transcodings and searches it by code; a returned row stays valid for
 * the whole run.
 */
#include "platform/text_codes.h"

#include <array>

namespace rivuvu::platform {
namespace {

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

}  // namespace rivuvu::platform
