// The reads of a document as both conversion passes see them: the same
// reads of at most kLineBuffer - 1 bytes, numbered from 1, with the lines in
// a line range passed over and a progress mark every hundred reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/state.h"
#include "platform/text_file.h"

namespace rivuvu {

inline constexpr uint64_t kReadsPerMark = 100;

class DocumentReads {
 public:
  // Opens the job's document; a document that cannot be opened is a fatal
  // FileOpen error with its path.
  DocumentReads(const Run& run, std::string_view mark);

  // The next read that no line range passes over, its line feed included
  // where it has one. False at the end of the document; a read error is a
  // fatal FileOpen error with the document path.
  bool next(std::string_view& read);

 private:
  const Run& run_;
  std::string_view mark_;
  std::string path_;
  platform::TextReader file_;
  std::string line_;
  uint64_t line_number_ = 0;
};

// True when document line `line_number` lies in one of the job's line
// ranges. Ranges hold 32-bit line numbers; lines past them lie in none.
bool in_line_range(const JobState& job, uint64_t line_number);

}  // namespace rivuvu
