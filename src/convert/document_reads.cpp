#include "convert/document_reads.h"

#include <limits>

#include "driver/fatal.h"

namespace rivuvu {

bool in_line_range(const JobState& job, uint64_t line_number) {
  if (line_number > std::numeric_limits<uint32_t>::max()) return false;
  return job.passes_over(static_cast<uint32_t>(line_number));
}

DocumentReads::DocumentReads(const Run& run, std::string_view mark)
    : run_(run), mark_(mark), path_(dir_text(run.job.document_path)) {
  if (!run.job.document_path || !file_.open(path_)) fatal_error(ErrorKind::FileOpen, path_);
  line_.reserve(platform::kLineBuffer);
}

bool DocumentReads::next(std::string_view& read) {
  while (file_.read_line(line_, platform::kLineBuffer)) {
    ++line_number_;
    if (line_number_ % kReadsPerMark == 0) run_.say(mark_);
    if (in_line_range(run_.job, line_number_)) continue;
    read = line_;
    return true;
  }
  if (file_.failed()) fatal_error(ErrorKind::FileOpen, path_);
  return false;
}

}  // namespace rivuvu
