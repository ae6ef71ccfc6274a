// The document as both conversion passes read it. A Shift-JIS document is
// read as it is, byte for byte; a UTF-8 one through its CP932 copy in the
// work folder, made once before the heading scan and removed with this
// object, also when an error ends the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/state.h"
#include "platform/temporary_file.h"
#include "platform/utf8_text.h"

namespace rivuvu {

class DocumentText {
 public:
  // Decides how the job's document is read: by its CODE=, and for AUTO by
  // its bytes. A document that cannot be read here is read as Shift-JIS,
  // and the heading scan reports it. A document that AUTO takes as
  // Shift-JIS has its form checked meanwhile, for print_warnings().
  explicit DocumentText(Run& run);
  ~DocumentText();
  DocumentText(const DocumentText&) = delete;
  DocumentText& operator=(const DocumentText&) = delete;

  // What the console's source line shows after the document path.
  std::string source_note() const;
  // True when the document is read as UTF-8.
  bool reads_utf8() const { return utf8_; }
  // For a UTF-8 document: writes its CP932 copy and has both passes read it.
  // A copy that cannot be written is a fatal FileOpen error with the copy's
  // path, a document that cannot be read one with the document path.
  void prepare_reads();
  // The warnings that follow the card writer's: characters written as 〓,
  // a document taken as Shift-JIS that is not Shift-JIS in form, and the
  // first line of a zero byte read as 〓 (0 for none).
  void print_warnings(uint64_t first_zero_byte_line);

 private:
  Run& run_;
  bool utf8_ = false;
  // Under AUTO: the document's bytes, whose form check may still run.
  std::optional<platform::DocumentExamination> examination_;
  std::optional<platform::TemporaryFile> copy_;
  platform::Substitutions substituted_;
};

}  // namespace rivuvu
