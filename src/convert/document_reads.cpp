/*
 * Opens the document, or takes a part of its text, and ends the run with FileOpen when the reading
 * fails or the file has changed. Both ways set the same character and zero-byte handling, so that
 * a part splits into the reads the whole would give; next() then advances the counters set here.
 */
#include "convert/document_reads.h"

#include "base/fatal.h"
#include "platform/encoding.h"
#include "platform/failure_reason.h"
#include "platform/fs.h"

namespace rivuvu {

std::string document_failure_note(const JobState& job) {
  if (!job.document_path) return {};
  const std::string& spelling = as_written(job.document_path, job.written.document_path);
  std::string note = hint_line(platform::why_not_readable(spelling));
  // Where it was looked for says something only when it was not found.
  if (!job.document_folders.empty() && !platform::path_exists(spelling)) {
    std::string folders = platform::sjis("探したフォルダ: ");
    for (size_t i = 0; i < job.document_folders.size(); ++i) {
      if (i > 0) folders += ", ";
      folders += job.document_folders[i];
    }
    note += hint_line(folders);
  }
  return note;
}

DocumentReads::DocumentReads(const Run& run, platform::TextCode code, std::string_view mark)
    : run_(run), mark_(mark), path_(dir_text(run.job.document_path)) {
  const JobState& job = run.job;
  // The null test comes first, so a job without a path ends here with an empty note.
  if (!job.document_path || !file_.open_regular(as_written(job.document_path, job.written.document_path)))
    fatal_error(ErrorKind::FileOpen, path_, document_failure_note(job));
  file_.read_as(code);
  file_.keep_characters_whole();
  file_.replace_zero_bytes();
}

DocumentReads::DocumentReads(const Run& run, std::string_view part, const ReadStart& start)
    : run_(run), path_(dir_text(run.job.document_path)) {
  read_part(part, start);
}

void DocumentReads::read_part(std::string_view part, const ReadStart& start) {
  file_.read_bytes(part);
  file_.keep_characters_whole();
  file_.replace_zero_bytes();
  line_number_ = start.reads_before;
  text_line_ = start.text_line_before;
  line_ended_ = start.begins_line;
  // next() counts this down before its test for 0, so a part gives no mark.
  reads_to_mark_ = UINT64_MAX;
  first_zero_line_ = 0;
}

size_t DocumentReads::read_text(char* into, size_t size) {
  const int64_t n = file_.read_text(into, size);
  if (n < 0) fatal_error(ErrorKind::FileOpen, path_);
  return static_cast<size_t>(n);
}

// Reading stops on an error just as at the end, so next() calls this before it returns false.
void DocumentReads::end_of_document() const {
  // A document written to while it is read would give reads that belong
  // to no one state of it.
  if (file_.failed() || file_.current_stamp() != file_.stamp()) fatal_error(ErrorKind::FileOpen, path_);
}

void DocumentReads::expect_opened_as(const platform::FileStamp& stamp) const {
  if (file_.stamp() != stamp) fatal_error(ErrorKind::FileOpen, path_);
}

}  // namespace rivuvu
