// The codes a text file may be written in besides CP932, and how each
// becomes CP932: one row for each. Another code is one more row, with its
// table and its transcoding of a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/utf8_cp932.h"

namespace rivuvu::platform {

// What a transcoding replaced.
struct Substitutions {
  uint64_t count = 0;       // 〓 written
  uint64_t first_line = 0;  // line (from 1, by line feeds) of the first; 0 for none
};

// Keeps the count of 〓 over blocks given in the order of the text, and the
// line of the first.
class SubstitutionTally {
 public:
  // One block: its count, and the line feeds of its text before its first
  // 〓 (all of them when it has none).
  void add(uint64_t count, uint64_t line_feeds_before) {
    if (total_.count == 0) {
      if (count > 0) total_.first_line = line_feeds_ + line_feeds_before + 1;
      line_feeds_ += line_feeds_before;
    }
    total_.count += count;
  }
  const Substitutions& total() const { return total_; }

 private:
  Substitutions total_;
  uint64_t line_feeds_ = 0;  // before the next block, while none is substituted
};

enum class TextCode {
  Cp932,  // Shift-JIS as CP932 has it: read byte for byte as it stands
  Utf8,
};

struct TextCodeRow {
  TextCode code;
  std::string_view name;             // as messages name the code
  std::string_view byte_order_mark;  // dropped where the text begins with it
  // Transcodes a block that ends where the text ends or before
  // unfinished_tail() of it; writes at most room_for(text.size()) bytes.
  TranscodedBlock (*transcode)(std::string_view text, char* out);
  size_t (*unfinished_tail)(std::string_view text);
  size_t (*room_for)(size_t text_bytes);
};

// The row of a code; nullptr for CP932, which needs no transcoding.
const TextCodeRow* text_code_row(TextCode code);

}  // namespace rivuvu::platform
