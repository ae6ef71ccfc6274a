// The reads of a document as both conversion passes see them: the same
// reads of at most kLineBuffer - 1 bytes, numbered from 1, with the lines in
// a line range passed over and a progress mark every hundred reads. A zero
// byte reads as 〓.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/state.h"
#include "platform/text_file.h"

namespace rivuvu {

inline constexpr uint64_t kReadsPerMark = 100;

// True when document line `line_number` lies in one of the job's line
// ranges. Ranges hold 32-bit line numbers; lines past them lie in none.
inline bool in_line_range(const JobState& job, uint64_t line_number) {
  if (line_number > std::numeric_limits<uint32_t>::max()) return false;
  return job.passes_over(static_cast<uint32_t>(line_number));
}

// The lines after the error line of a document that cannot be opened: the
// host's reason, and the folders where the document was looked for.
std::string document_failure_note(const JobState& job);

// Where a read stands in the document: what a reader that begins there
// must know to number its reads as a reader from the start does.
struct ReadStart {
  uint64_t position = 0;          // bytes of CP932 text before it
  uint64_t reads_before = 0;      // reads before it, those that a line range passes over included
  uint64_t text_line_before = 0;  // document lines ended before it
  bool begins_line = true;        // the read before it (if any) ended with its line feed
};

class DocumentReads {
 public:
  // Opens the job's document, read in `code` (transcoded into CP932 as it
  // is read); one that cannot be opened, or that is not a regular file, is
  // a fatal FileOpen error with its path. A read never ends inside a
  // double-byte character: the lead byte that a read would end with is left
  // to the next read.
  DocumentReads(const Run& run, platform::TextCode code, std::string_view mark);
  // Reads a part of the document's CP932 text that begins at `start` and
  // that the caller keeps while it is read: the reads are those of a reader
  // of the whole document, numbered as it numbers them, and no progress
  // mark is given.
  DocumentReads(const Run& run, std::string_view part, const ReadStart& start);
  // Goes on with another such part.
  void read_part(std::string_view part, const ReadStart& start);

  // The document as it was opened, and the bytes (of CP932 text) read so far.
  platform::FileStamp stamp() const { return file_.stamp(); }
  uint64_t position() const { return file_.position(); }
  // Ends the run with FileOpen with the document's path unless the
  // document is as an earlier pass found it: opened as `stamp`.
  void expect_opened_as(const platform::FileStamp& stamp) const;
  // Ends the run as at the end of a pass when a read failed or the document
  // changed since it was opened.
  void expect_unchanged() const { end_of_document(); }
  // Up to `size` bytes of the document's CP932 text as they stand, for a
  // pass that reads no line (TextReader::read_text); a read error ends the
  // run with FileOpen.
  size_t read_text(char* into, size_t size);
  // The first line (counted from 1 by line feeds) of the reads so far that
  // held a zero byte; 0 when none did.
  uint64_t first_zero_byte_line() const { return first_zero_line_; }
  // What the transcoding replaced in the reads so far.
  platform::Substitutions substitutions() const { return file_.substitutions(); }

  // The next read that no line range passes over, its line feed included
  // where it has one; the view is valid until the next call. False at the
  // end of the document; a read error is a fatal FileOpen error with the
  // document path.
  bool next(std::string_view& read) {
    for (;;) {
      read_start_ = file_.position();
      began_line_ = line_ended_;
      if (!file_.read_view(read, platform::kLineBuffer)) break;
      ++line_number_;
      // A read that stopped short of its line feed is continued by the next.
      if (line_ended_) ++text_line_;
      line_ended_ = !read.empty() && read.back() == '\n';
      if (first_zero_line_ == 0 && file_.replaced_zero_bytes()) first_zero_line_ = text_line_;
      if (--reads_to_mark_ == 0) {
        run_.say(mark_);
        reads_to_mark_ = kReadsPerMark;
      }
      if (in_line_range(run_.job, line_number_)) continue;
      return true;
    }
    end_of_document();
    return false;
  }

  // The document line (counted from 1 by line feeds) of the last read.
  uint64_t text_line() const { return text_line_; }
  // Where the last read began; the reads counted include it.
  ReadStart last_read_start() const {
    return {read_start_, line_number_ - 1, began_line_ ? text_line_ - 1 : text_line_, began_line_};
  }
  // Gives one progress mark, as the reads give one every kReadsPerMark.
  void say_mark() const { run_.say(mark_); }
  // Reads so far, those passed over included.
  uint64_t reads_so_far() const { return line_number_; }

 private:
  // Ends the run when a read error, not the end, stopped the reading, or the
  // document changed while it was read.
  void end_of_document() const;

  const Run& run_;
  std::string_view mark_;
  std::string path_;
  platform::TextReader file_;
  uint64_t line_number_ = 0;
  uint64_t text_line_ = 0;
  bool line_ended_ = true;
  uint64_t reads_to_mark_ = kReadsPerMark;  // a mark at every hundredth read
  uint64_t read_start_ = 0;
  bool began_line_ = true;
  uint64_t first_zero_line_ = 0;
};

}  // namespace rivuvu
