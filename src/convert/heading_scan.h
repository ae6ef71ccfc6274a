// The first pass over a document: the card table.
#pragma once

#include <cstdint>

#include "base/state.h"
#include "card/card_table.h"
#include "platform/file_stamp.h"

namespace rivuvu {

// What the first pass found: the card table, and the document as it was
// read, which the card writer must find again.
struct ScannedDocument {
  CardTable cards;
  platform::FileStamp stamp;
  uint64_t end = 0;  // raw bytes read
  uint64_t first_zero_byte_line = 0;  // the first line with a zero byte (read as 〓); 0 for none
};

// Reads the job's document: one card table entry per heading line, numbered
// with the forecast continuation pages counted in.
ScannedDocument scan_headings(const Run& run);

}  // namespace rivuvu
