// The code a document is read in. A Shift-JIS document is read as it is,
// byte for byte; one in another code (UTF-8) is transcoded into CP932 as
// each conversion pass reads it (DocumentReads), so that no copy of it is
// made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/state.h"
#include "platform/text_codes.h"
#include "platform/utf8_text.h"

namespace rivuvu {

class DocumentText {
 public:
  // Decides how the job's document is read: by its CODE=, and for AUTO by
  // its bytes. A document that cannot be read here is read as Shift-JIS,
  // and the heading scan reports it. A document that AUTO takes as
  // Shift-JIS has its form checked meanwhile, for print_warnings().
  explicit DocumentText(const Run& run);
  DocumentText(const DocumentText&) = delete;
  DocumentText& operator=(const DocumentText&) = delete;

  // The code both passes read the document in.
  platform::TextCode code() const { return code_; }
  // What the console's source line shows after the document path.
  std::string source_note() const;
  // The warnings that follow the card writer's: characters written as 〓
  // (as the heading scan counted them), a document taken as Shift-JIS that
  // is not Shift-JIS in form, and the first line of a zero byte read as 〓
  // (0 for none).
  void print_warnings(const platform::Substitutions& substituted, uint64_t first_zero_byte_line);

 private:
  const Run& run_;
  platform::TextCode code_ = platform::TextCode::Cp932;
  // Under AUTO: the document's bytes, whose form check may still run.
  std::optional<platform::DocumentExamination> examination_;
};

}  // namespace rivuvu
