/*
 * Settles the code the document is read in and words the messages that depend on it. A code set by
 * the job decides alone; only AUTO examines the bytes, and that examination is kept for
 * print_warnings().
 */
#include "convert/document_encoding.h"

#include <string_view>

#include "config/caution.h"
#include "convert/document_reads.h"
#include "platform/encoding.h"

namespace rivuvu {

DocumentText::DocumentText(const Run& run) : run_(run) {
  const JobState& job = run.job;
  if (job.document_code == DocumentCode::Utf8) code_ = platform::TextCode::Utf8;
  if (job.document_code != DocumentCode::Auto || !job.document_path) return;
  examination_.emplace(as_written(job.document_path, job.written.document_path));
  if (examination_->reads_as_utf8()) code_ = platform::TextCode::Utf8;
}

std::string DocumentText::source_note() const {
  const platform::TextCodeRow* row = platform::text_code_row(code_);
  return row ? " (" + std::string(row->name) + ")" : std::string();
}

void DocumentText::print_warnings(const platform::Substitutions& substituted, uint64_t first_zero_byte_line) {
  if (substituted.count > 0) run_.say(substitution_caution(run_, "", substituted));
  // Without AUTO there is no examination, and a document taken as UTF-8 has no Shift-JIS form to
  // check, so the line stays 0 and no warning follows.
  const uint64_t line = examination_ && code_ == platform::TextCode::Cp932 ? examination_->first_non_sjis_line() : 0;
  if (line > 0)
    run_.say(caution_text(run_, platform::sjis("DOC ファイルに Shift-JIS でない文字があります (行 ") +
                          std::to_string(line) + ")."));
  if (first_zero_byte_line > 0)
    run_.say(caution_text(run_, zero_byte_text(platform::sjis("DOC ファイル"), first_zero_byte_line)));
}

}  // namespace rivuvu
