// DOS text files on any host. Reading drops every carriage return and ends at
// the first Ctrl-Z; writing turns every line feed into CR LF. Names are the
// program's own (Shift-JIS, either separator); fs.h maps them to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rivuvu::platform {

// The line read sizes of the program's readers (buffer sizes, as for fgets).
inline constexpr size_t kLineBuffer = 1024;
inline constexpr size_t kShortLineBuffer = 512;

// What identifies one state of a file, so that a reader can tell whether a
// file it read before is still the same.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  // Opens a regular file for reading; false when it is missing, a folder or
  // unreadable.
  bool open(const std::string& name);
  void close();

  // One read with the semantics of fgets into a buffer of `size` bytes: at
  // most size - 1 bytes (counted after carriage returns are dropped), ending
  // after the first line feed. A zero byte ends the line's text, but the
  // whole read is consumed. False at the end of the file (or on a read
  // error, see failed()) with nothing read.
  bool read_line(std::string& line, size_t size);

  // True when a read error, not the end of the file, stopped the reading.
  bool failed() const { return failed_; }

  // Raw bytes of the file consumed by the reads so far.
  uint64_t position() const { return file_offset_ - (end_ - next_); }
  // Continues reading at a position that position() gave for this file.
  bool seek(uint64_t raw_position);
  FileStamp stamp() const { return stamp_; }

 private:
  bool refill();

  int fd_ = -1;
  bool at_end_ = false;
  bool stopped_ = false;  // a Ctrl-Z ended the file
  bool failed_ = false;
  uint64_t file_offset_ = 0;  // raw offset of the byte after the buffer
  std::vector<char> buffer_;
  size_t next_ = 0, end_ = 0;
  FileStamp stamp_;
};

// A text file being written. A replaced file is written to a temporary file
// beside it and renamed over it only by commit(), so a failed run leaves an
// earlier file as it was; a writer destroyed before commit() removes its
// temporary file. Any failed write makes commit() fail.
class TextWriter {
 public:
  enum class Mode { Replace, Append };

  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();

  // False when the file cannot be created (missing folder, no rights, the
  // name is a folder).
  bool open(const std::string& name, Mode mode = Mode::Replace);
  bool is_open() const { return fd_ >= 0; }

  // Writes text, every line feed as CR LF.
  void write(std::string_view text);
  void write(char c) { write(std::string_view(&c, 1)); }

  // Flushes, closes and (in Replace mode) renames into place. False when any
  // write, the close or the rename failed; the destination is then as it was.
  bool commit() { return finish() && publish(); }
  // The first half of commit(): flushes and closes, keeping the temporary
  // file. Lets a caller check several outputs before any of them replaces
  // its destination. False on any failed write or close.
  bool finish();
  // The second half: renames a finished file into place (nothing to do in
  // Append mode). False when the rename failed.
  bool publish();
  // Drops what was written (the temporary file is removed).
  void discard();

 private:
  bool flush();

  int fd_ = -1;
  bool failed_ = false;
  Mode mode_ = Mode::Replace;
  std::string host_target_, host_temp_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

}  // namespace rivuvu::platform
