#include "convert/document_reads.h"

#include "base/fatal.h"

namespace rivuvu {

DocumentReads::DocumentReads(const Run& run, platform::TextCode code, std::string_view mark)
    : run_(run), mark_(mark), path_(dir_text(run.job.document_path)) {
  const JobState& job = run.job;
  if (!job.document_path || !file_.open_regular(as_written(job.document_path, job.written.document_path)))
    fatal_error(ErrorKind::FileOpen, path_);
  file_.read_as(code);
  file_.keep_characters_whole();
  file_.replace_zero_bytes();
}

void DocumentReads::end_of_document() const {
  // A document written to while it is read would give reads that belong
  // to no one state of it.
  if (file_.failed() || file_.current_stamp() != file_.stamp()) fatal_error(ErrorKind::FileOpen, path_);
}

void DocumentReads::expect_opened_as(const platform::FileStamp& stamp) const {
  if (file_.stamp() != stamp) fatal_error(ErrorKind::FileOpen, path_);
}

void DocumentReads::expect_read_to(uint64_t end) const {
  if (file_.position() != end) fatal_error(ErrorKind::FileOpen, path_);
}

}  // namespace rivuvu
