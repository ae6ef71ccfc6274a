#include "convert/document_encoding.h"

#include <string_view>

#include "base/fatal.h"
#include "config/caution.h"
#include "convert/document_reads.h"
#include "platform/encoding.h"

namespace rivuvu {
namespace {

// The copy's name in the work folder: this stem, random letters, and the
// extension of the program's other work files.
constexpr std::string_view kCopyStem = "DOC-";
constexpr std::string_view kCopyExtension = ".$$$";
constexpr std::string_view kUtf8SourceNote = " (UTF-8)";

}  // namespace

DocumentText::DocumentText(Run& run) : run_(run) {
  const JobState& job = run.job;
  if (job.document_code == DocumentCode::Utf8) utf8_ = true;
  if (job.document_code != DocumentCode::Auto || !job.document_path) return;
  examination_.emplace(as_written(job.document_path, job.written.document_path));
  utf8_ = examination_->reads_as_utf8();
}

DocumentText::~DocumentText() {
  run_.job.document_copy = nullptr;
}

std::string DocumentText::source_note() const { return utf8_ ? std::string(kUtf8SourceNote) : std::string(); }

void DocumentText::prepare_reads() {
  if (!utf8_) return;
  // The work folder is the current folder now; messages name the copy as
  // seen from the start folder, as they name the merge's work files.
  const std::string shown_folder = dir_text(run_.settings.work_dir);
  std::string tried;
  copy_ = platform::TemporaryFile::create("", kCopyStem, kCopyExtension, &tried);
  if (!copy_) fatal_error(ErrorKind::FileOpen, shown_folder + tried);
  const JobState& job = run_.job;
  switch (platform::transcode_utf8_file(as_written(job.document_path, job.written.document_path), *copy_,
                                        substituted_)) {
    case platform::TranscodeResult::ReadFailed:
      fatal_error(ErrorKind::FileOpen, *job.document_path, document_failure_note(job));
    case platform::TranscodeResult::WriteFailed: fatal_error(ErrorKind::FileOpen, shown_folder + copy_->name());
    case platform::TranscodeResult::Done: break;
  }
  if (!copy_->finish_writing()) fatal_error(ErrorKind::FileOpen, shown_folder + copy_->name());
  run_.job.document_copy = &*copy_;
}

void DocumentText::print_warnings(uint64_t first_zero_byte_line) {
  if (substituted_.count > 0) run_.say(substitution_caution(run_, "", substituted_));
  const uint64_t line = examination_ && !utf8_ ? examination_->first_non_sjis_line() : 0;
  if (line > 0)
    run_.say(caution_text(run_, platform::sjis("DOC ファイルに Shift-JIS でない文字があります (行 ") +
                          std::to_string(line) + ")."));
  if (first_zero_byte_line > 0)
    run_.say(caution_text(run_, zero_byte_text(platform::sjis("DOC ファイル"), first_zero_byte_line)));
}

}  // namespace rivuvu
