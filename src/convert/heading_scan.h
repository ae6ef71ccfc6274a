// The first pass over a document: the card table.
#pragma once

#include <cstdint>

#include "base/state.h"
#include "card/card_table.h"
#include "platform/file_stamp.h"
#include "platform/text_codes.h"

namespace rivuvu {

// What the first pass found: the card table, and the document as it was
// read, which the card writer must find again.
struct ScannedDocument {
  CardTable cards;
  platform::TextCode code = platform::TextCode::Cp932;  // the code it was read in
  platform::FileStamp stamp;
  uint64_t end = 0;  // bytes read, of its CP932 text
  uint64_t first_zero_byte_line = 0;  // the first line with a zero byte (read as 〓); 0 for none
  platform::Substitutions substituted;  // what its transcoding into CP932 replaced
};

// Reads the job's document in `code`: one card table entry per heading
// line, numbered with the forecast continuation pages counted in.
ScannedDocument scan_headings(const Run& run, platform::TextCode code);

}  // namespace rivuvu
