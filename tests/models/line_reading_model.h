// A plain model of the program's line reads, written from the rules rather
// than from the reader, shared by the unit tests and the fuzz targets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding.h"

namespace rivuvu::model {

// The program's one classifier of Shift-JIS bytes: the models test how
// lines are read and cut, not which bytes are lead bytes.
using platform::is_lead_byte;
using platform::is_second_byte;
constexpr bool is_lead(unsigned char c) { return is_lead_byte(c); }
// True when the text, read from its start, ends with a lead byte that has no
// second byte.
bool ends_inside_double_byte(std::string_view text);

// The reads of a DOS text file as a reader with a `buffer`-byte line buffer
// gives them (fgets on a DOS runtime): carriage returns dropped, at most
// buffer - 1 bytes per read, a read ends after its line feed, a Ctrl-Z ends
// the file, and a zero byte ends the read's text (the rest of the read, its
// line feed included, is consumed but is not text). With `whole_characters`,
// a full read whose text would end with a Shift-JIS lead byte leaves that
// byte to the next read. With `zeros_as_substitute` (documents and job
// files), a zero byte reads as 〓 (0x81 0xAC), two bytes of the read; a read
// that has no room left for both ends before it, unless it is empty.
std::vector<std::string> model_reads(std::string_view bytes, size_t buffer, bool whole_characters = false,
                                     bool zeros_as_substitute = false);

// The same reads one at a time, each a view of a buffer of the model's own
// that the next read overwrites.
class ModelReads {
 public:
  ModelReads(std::string_view bytes, size_t buffer, bool whole_characters = false, bool zeros_as_substitute = false)
      : bytes_(bytes),
        limit_(buffer - 1),
        whole_characters_(whole_characters),
        zeros_as_substitute_(zeros_as_substitute),
        text_(limit_ + 2, '\0') {}
  // The next read's text; false when there is none.
  bool next(std::string_view& read);

 private:
  std::string_view bytes_;
  size_t limit_;
  bool whole_characters_;
  bool zeros_as_substitute_;
  std::string text_;  // a read's text takes at most the limit, or one 〓
  size_t pos_ = 0;
  bool stopped_ = false;  // a Ctrl-Z or an empty read ended the reads
};

}  // namespace rivuvu::model
