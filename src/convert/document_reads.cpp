#include "convert/document_reads.h"

#include "driver/fatal.h"

namespace rivuvu {

DocumentReads::DocumentReads(const Run& run, std::string_view mark)
    : run_(run), mark_(mark), path_(run.job.document_copy_path.value_or(dir_text(run.job.document_path))) {
  if (!run.job.document_path || !file_.open(path_)) fatal_error(ErrorKind::FileOpen, path_);
}

void DocumentReads::end_of_document() const {
  if (file_.failed()) fatal_error(ErrorKind::FileOpen, path_);
}

}  // namespace rivuvu
