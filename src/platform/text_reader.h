// Reading DOS text files on any host: every carriage return is dropped and
// the text ends at the first Ctrl-Z. Names are the program's own (Shift-JIS,
// either separator); fs.h maps them to the host.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_file.h"

#include "platform/byte_scan.h"
#include "platform/file_stamp.h"
#include "platform/temporary_file.h"
#include "platform/text_codes.h"
#include "platform/text_lines.h"

namespace rivuvu::platform {

namespace host {
enum class ReadableFile;  // host_file.h
}
class TextDecoding;  // text_decoding.h

class TextReader {
 public:
  TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  // Opens a file for reading; false when it is missing, a folder,
  // unreadable, or its name matches several entries that differ in case.
  bool open(const std::string& name);
  // Opens a file that must be a regular file (a device or a FIFO never ends
  // or blocks); false for anything else. The open itself never waits.
  bool open_regular(const std::string& name);
  // Opens a file of a fixed name that must be a regular file of the user
  // who runs the program, reached without following a symbolic link.
  bool open_own(const std::string& name);
  // Opens a copy that the run holds open (a file without a name in a
  // folder), reading it from its start; false when it cannot be read.
  bool open_copy(const TemporaryFile& copy) { return open_shared(copy.file()); }
  bool open_copy(const AnonymousFile& copy) { return open_shared(copy.file()); }
  void close();
  // Reads `text`, which the caller keeps while this reader reads it, as if
  // it were a file of CP932 text: each read is the one that a reader of the
  // file that holds it would give from the same place on, up to the end of
  // the text. Positions count from its start.
  void read_bytes(std::string_view text);

  // Reads the file just opened as text in `code`, transcoded into CP932 as
  // it is read (text_decoding.h): every read, position and the end are
  // those of the CP932 text, which ends at the file's first Ctrl-Z. Such a
  // reader does not seek.
  void read_as(TextCode code);
  // What the transcoding replaced in the text read so far.
  Substitutions substitutions() const;

  // From now on a read that would end with the lead byte of a double-byte
  // character (a line longer than the read) leaves that byte to the next
  // read, so that no read splits a character.
  void keep_characters_whole() { whole_characters_ = true; }
  // From now on a zero byte reads as 〓 instead of ending the line's text:
  // no text is lost. 〓 takes two bytes of the read, as the character
  // would, so no read grows past its size; where they do not fit, the zero
  // byte begins the next read, so that no read splits 〓.
  void replace_zero_bytes() { replace_zeros_ = true; }
  // True when the last read held a zero byte that it gave as 〓.
  bool replaced_zero_bytes() const { return zeros_in_read_ > 0; }

  // One read with the semantics of fgets into a buffer of `size` bytes: at
  // most size - 1 bytes (counted after carriage returns are dropped), ending
  // after the first line feed. A zero byte ends the line's text, but the
  // whole read is consumed. False at the end of the file (or on a read
  // error, see failed()) with nothing read.
  bool read_line(std::string& line, size_t size);
  // The same read without a copy: the view points into the reader's buffer
  // and stays valid until the next read, seek or close. kLineSlack bytes
  // after it may be read; what they hold is not defined.
  bool read_view(std::string_view& line, size_t size) {
    zeros_in_read_ = 0;
    return (size >= 2 && !stopped_ && take_whole_line(line, size - 1)) || gather_line(line, size);
  }

  // Takes, without a copy, the run of lines from here on that are each
  // exactly one read of `size` as read_view would give it, its CR LF read
  // as LF: lines of at most size - 2 bytes of ordinary text (no byte that
  // the map flags) ended by CR LF. The run holds the file's own bytes, CR
  // LF included, and `lines` says how many lines it holds; it is a view as
  // read_view gives. False, with nothing taken, when the next read is none
  // of these (read it with read_view).
  bool take_plain_lines(std::string_view& run, size_t& lines, size_t size);

  // Reads up to `size` bytes of the text as they stand (in CP932, as the
  // reads would see it before they drop carriage returns): for a reader
  // that reads no line. 0 at the end, -1 on a read error (see failed()).
  int64_t read_text(char* into, size_t size);

  // True when a read error, not the end of the file, stopped the reading.
  bool failed() const { return failed_; }

  // Raw bytes of the file consumed by the reads so far.
  uint64_t position() const { return file_offset_ - (end_ - next_); }
  // Continues reading at a position that position() gave for this file;
  // false for a reader that transcodes.
  bool seek(uint64_t raw_position);
  FileStamp stamp() const { return stamp_; }
  // The file's state now; differs from stamp() when it changed since it was
  // opened. A default stamp when the host cannot tell.
  FileStamp current_stamp() const;

 private:
  // Opens a file of the kind asked for (host_file.h).
  bool open_kind(const std::string& name, host::ReadableFile kind);
  // Reads a file that another object holds open, through a copy of its handle.
  bool open_shared(NativeFile file);
  // Reads from `file`, which this reader then owns.
  bool adopt(NativeFile file);
  // Gives the last byte of a full read back when it is the lead byte of a
  // character.
  void keep_character_whole(std::string_view& line, size_t taken, size_t limit, bool text_ended);
  // Reads the next block, keeping the bytes [kept_start, kept_end) of the
  // buffer (moved to its front; both are updated). False at the end of the
  // file or on a read error.
  bool refill(size_t& kept_start, size_t& kept_end);
  // Sizes the buffer and the map of its special bytes for at least `bytes`.
  void size_buffer(size_t bytes);
  // Maps the special bytes (see special_bits_of) of the buffer from `from`
  // to `to`.
  void map_special_bytes(size_t from, size_t to);
  // Bytes from next_ to the first byte the map flags, or `window` (at least
  // one, within the data read) when none comes within it.
  size_t find_special(size_t window) const {
    const size_t stop = next_ + window;
    size_t word = next_ / kMapWordBytes;
    uint64_t bits = special_bits_[word] >> (next_ % kMapWordBytes);
    size_t at = next_;
    while (bits == 0) {
      ++word;
      at = word * kMapWordBytes;
      if (at >= stop) return window;
      bits = special_bits_[word];
    }
    return std::min(at + static_cast<size_t>(std::countr_zero(bits)), stop) - next_;
  }
  // The part of take_plain_lines that goes a word of the map at a time:
  // moves `line_start` past the plain lines of whole words from there and
  // adds them to `lines`, stopping before a word that holds anything else.
  void take_plain_words(size_t& line_start, size_t& lines, size_t farthest) const;
  // Any read, also one with a carriage return inside the line, a zero byte,
  // Ctrl-Z or another control byte, or one that goes on in the next block.
  bool gather_line(std::string_view& line, size_t size);
  // The common read: a whole line of ordinary text in the buffer, ended by
  // LF or CR LF within `limit` bytes. False, with nothing consumed, for
  // every other read.
  bool take_whole_line(std::string_view& line, size_t limit) {
    const size_t avail = end_ - next_;
    if (avail == 0) return false;
    char* const p = buffer_.data() + next_;
    const size_t window = std::min(avail, limit);
    const size_t ordinary = find_special(window);
    if (ordinary == window) return false;
    if (p[ordinary] == '\r') {
      if (ordinary + 1 == avail || p[ordinary + 1] != '\n') return false;
      p[ordinary] = '\n';
      next_ += ordinary + 2;
    } else if (p[ordinary] == '\n') {
      next_ += ordinary + 1;
    } else {
      return false;
    }
    line = std::string_view(p, ordinary + 1);
    return true;
  }

  NativeFile file_;
  std::string_view memory_;  // the text still to read, for a reader of read_bytes
  bool from_memory_ = false;
  std::unique_ptr<TextDecoding> decoding_;  // while the file is read in another code
  bool at_end_ = false;
  bool stopped_ = false;  // a Ctrl-Z ended the file
  bool failed_ = false;
  bool whole_characters_ = false;
  bool replace_zeros_ = false;
  size_t zeros_in_read_ = 0;
  std::string replaced_;  // the last read's text when it held a zero byte, and the slack after it
  uint64_t file_offset_ = 0;  // raw offset of the byte after the buffer
  std::vector<char> buffer_;
  // One bit per byte of the buffer, set for the bytes that may end a span
  // of ordinary text: each block is mapped once as it is read, so that
  // finding the end of a line costs no scan of its own.
  std::vector<uint64_t> special_bits_;
  size_t next_ = 0, end_ = 0;
  FileStamp stamp_;
};

}  // namespace rivuvu::platform
