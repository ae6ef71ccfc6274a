// Text files written in UTF-8: telling them from Shift-JIS, and turning them
// into CP932 as a stream, so that the rest of the program reads CP932 bytes
// as from any other file. Both look at a file's text only: the bytes before
// its first Ctrl-Z, which is where a reader stops.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/temporary_file.h"
#include "platform/text_decoding.h"
#include "platform/utf8_cp932.h"
#include "platform/worker_threads.h"

namespace rivuvu::platform {

// What a file's text is made of.
struct TextForm {
  bool byte_order_mark = false;  // it begins with the UTF-8 byte order mark
  bool utf8 = true;              // every byte is part of a valid UTF-8 character
  bool beyond_ascii = false;     // some byte is above 0x7F
  // The first line (counted from 1 by line feeds) with a byte that Shift-JIS
  // has no place for (0x80, 0xA0, 0xFD to 0xFF) or a lead byte that no
  // second byte follows on its line; 0 when there is none.
  uint64_t first_non_sjis_line = 0;

  // Taken as UTF-8: a byte order mark, or valid UTF-8 beyond ASCII.
  bool reads_as_utf8() const { return byte_order_mark || (utf8 && beyond_ascii); }
};

// Reads the file once. A text that begins with the byte order mark is not
// looked at further (only byte_order_mark is then set). Nothing when the
// file cannot be opened or read.
std::optional<TextForm> examine_text_file(const std::string& name);

// Where the parts of a long document's UTF-8 check begin, each a whole
// number of chunks into it: one part (at 0) for a document shorter than two
// parts' worth, at most a few.
std::vector<uint64_t> utf8_check_parts(uint64_t size);

class TextExaminer;

// A document's examination: whether it reads as UTF-8 is known once it is
// made (a long document's parts are looked at on threads at once, where the
// host gives them); for a document that does not, the check of its
// Shift-JIS form goes on on a thread of its own while the document is
// converted (or, where no thread can be had, when its result is asked for).
class DocumentExamination {
 public:
  explicit DocumentExamination(const std::string& name);
  // Stops the form check and waits for it.
  ~DocumentExamination();
  DocumentExamination(const DocumentExamination&) = delete;
  DocumentExamination& operator=(const DocumentExamination&) = delete;

  // False when the document could not be opened or read.
  bool readable() const { return readable_; }
  bool reads_as_utf8() const { return utf8_; }
  // Waits for the form check: the first line not Shift-JIS in form (see
  // TextForm), 0 when there is none or the document reads as UTF-8. Throws
  // again what ended the check (std::bad_alloc).
  uint64_t first_non_sjis_line();

 private:
  bool readable_ = false, utf8_ = false;
  uint64_t first_non_sjis_line_ = 0;  // written by the form check alone until it is joined
  // The examiner while its form check is still to be done here, on the
  // caller's thread.
  std::shared_ptr<TextExaminer> unchecked_;
  bool on_thread_ = false;
  std::stop_source stop_;
  ThreadCrew form_check_{[this] { stop_.request_stop(); }};  // last: its thread goes first
};

// UTF-8 text in pieces of any size, given out as CP932: a leading byte
// order mark dropped, a character that CP932 cannot hold and each byte that
// is not UTF-8 written as 〓, everything else (line ends, tabs, half-width
// katakana) as CP932 has it. A character split between two pieces arrives
// whole.
class Utf8ToCp932Stream {
 public:
  Utf8ToCp932Stream() = default;
  Utf8ToCp932Stream(const Utf8ToCp932Stream&) = delete;
  Utf8ToCp932Stream& operator=(const Utf8ToCp932Stream&) = delete;

  // Appends to `out` the CP932 text of `piece`, holding back the start of a
  // character that the next piece completes.
  void feed(std::string_view piece, std::string& out);
  // Appends what is held back: each byte of it is not UTF-8.
  void finish(std::string& out);
  const Substitutions& substitutions() const { return tally_.total(); }

 private:
  void convert(std::string_view text, std::string& out);

  std::string held_;
  bool at_start_ = true;  // a byte order mark may still come
  SubstitutionTally tally_;
};

enum class TranscodeResult { Done, ReadFailed, WriteFailed };

// Writes the CP932 text of the UTF-8 file `from` to the open file `to`,
// block by block, so that memory does not grow with the file.
TranscodeResult transcode_utf8_file(const std::string& from, NativeFile to, Substitutions& substituted);
// The same into a copy that the run holds open.
inline TranscodeResult transcode_utf8_file(const std::string& from, const TemporaryFile& to,
                                           Substitutions& substituted) {
  return transcode_utf8_file(from, to.file(), substituted);
}
inline TranscodeResult transcode_utf8_file(const std::string& from, const AnonymousFile& to,
                                           Substitutions& substituted) {
  return transcode_utf8_file(from, to.file(), substituted);
}

}  // namespace rivuvu::platform
