// DOS text files on any host. Reading drops every carriage return and ends at
// the first Ctrl-Z; writing turns every line feed into CR LF. Names are the
// program's own (Shift-JIS, either separator); fs.h maps them to the host.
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

#include "platform/byte_scan.h"
#include "platform/file_stamp.h"
#include "platform/write_back.h"

namespace rivuvu::platform {

// The line read sizes of the program's readers (buffer sizes, as for fgets).
inline constexpr size_t kLineBuffer = 1024;
inline constexpr size_t kShortLineBuffer = 512;
// How a line feed is written.
inline constexpr std::string_view kLineEnd = "\r\n";
// The longest line that TextWriter::write_short_line copies in one step of
// fixed size, and the bytes after a line that such a step may read: every
// line a reader gives out is followed by at least this many readable bytes.
inline constexpr size_t kShortLineBytes = 80;
inline constexpr size_t kLineSlack = kShortLineBytes;

class TextReader {
 public:
  TextReader() = default;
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
  // Opens a file that another object holds open (a copy without a name),
  // reading it from its start; false when it cannot be read.
  bool open_descriptor(int fd);
  void close();

  // From now on a read that would end with the lead byte of a double-byte
  // character (a line longer than the read) leaves that byte to the next
  // read, so that no read splits a character.
  void keep_characters_whole() { whole_characters_ = true; }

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
    return (size >= 2 && !stopped_ && take_whole_line(line, size - 1)) || gather_line(line, size);
  }

  // True when a read error, not the end of the file, stopped the reading.
  bool failed() const { return failed_; }

  // Raw bytes of the file consumed by the reads so far.
  uint64_t position() const { return file_offset_ - (end_ - next_); }
  // Continues reading at a position that position() gave for this file.
  bool seek(uint64_t raw_position);
  FileStamp stamp() const { return stamp_; }
  // The file's state now; differs from stamp() when it changed since it was
  // opened. A default stamp when the host cannot tell.
  FileStamp current_stamp() const;

 private:
  // Reads from `fd`, which this reader then owns.
  bool adopt_descriptor(int fd);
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

  int fd_ = -1;
  bool at_end_ = false;
  bool stopped_ = false;  // a Ctrl-Z ended the file
  bool failed_ = false;
  bool whole_characters_ = false;
  uint64_t file_offset_ = 0;  // raw offset of the byte after the buffer
  std::vector<char> buffer_;
  // One bit per byte of the buffer, set for the bytes that may end a span
  // of ordinary text: each block is mapped once as it is read, so that
  // finding the end of a line costs no scan of its own.
  std::vector<uint64_t> special_bits_;
  size_t next_ = 0, end_ = 0;
  FileStamp stamp_;
};

// A text file being written. A replaced file is written to a temporary file
// beside it and renamed over it only by commit(), so a failed run leaves an
// earlier file as it was; a writer destroyed before commit() removes its
// temporary file. Any failed write makes commit() fail.
//
// A temporary file's name holds the writer's process id, and the writer
// holds a lock on it while it exists: a writer that opens removes the
// temporary files of the same destination that a killed run left (its own
// user's, no process of that id alive, no lock held), never one that a
// running writer still writes.
//
// A scratch file (Mode::Scratch) is a file of a fixed name that only this
// run may use while it is open: a regular file of the user who runs the
// program, reached without following a symbolic link, emptied and locked
// (a second run that opens it waits until the first has dropped it), read
// back through its own descriptor (append_scratch_bytes) and removed by
// its name when the writer is dropped.
class TextWriter {
 public:
  enum class Mode { Replace, Append, Scratch };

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
  // Appends the bytes of a file exactly as they are, for a file whose bytes
  // are already what this writer would write. False when the file cannot
  // be opened or read (a failed write makes commit() fail instead).
  bool append_file_bytes(const std::string& name);
  // Appends every byte written to a finished scratch file, read through its
  // own descriptor. False when it cannot be read.
  bool append_scratch_bytes(const TextWriter& scratch);
  // The same for a text that holds no line feed and is followed in memory
  // by kLineSlack readable bytes (as a reader's lines are). A short one is
  // copied in a step of fixed size, so that lines of every length cost the
  // same few instructions.
  void write_short_line(std::string_view text) {
    if (text.size() <= kShortLineBytes && fd_ >= 0 &&
        buffer_.size() - used_ >= kShortLineBytes + kLineEnd.size()) {
      char* out = buffer_.data() + used_;
      std::memcpy(out, text.data(), kShortLineBytes);
      std::memcpy(out + text.size(), kLineEnd.data(), kLineEnd.size());
      used_ += text.size() + kLineEnd.size();
      return;
    }
    write_line(text);
  }
  // Writes text and one line feed (as CR LF).
  void write_line(std::string_view text) {
    // Most lines fit the buffer and hold no line feed of their own: they
    // are copied in one go.
    if (fd_ >= 0 && buffer_.size() - used_ >= text.size() + kLineEnd.size()) {
      char* out = buffer_.data() + used_;
      if (!copy_finding_line_feed(out, text.data(), text.size())) {
        std::memcpy(out + text.size(), kLineEnd.data(), kLineEnd.size());
        used_ += text.size() + kLineEnd.size();
        return;
      }
    }
    write_line_slowly(text);
  }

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
  // Drops what was written (the temporary file, or the scratch file, is
  // removed).
  void discard();

 private:
  bool open_replacement();
  bool open_scratch();
  void release_lock();
  bool flush();
  void write_line_slowly(std::string_view text);
  // Copies the rest of the open file `in` to the file, after the buffer has
  // been flushed. False on a read error.
  bool copy_bytes(int in);
  // Adds bytes to the buffer as they are, flushing it when full.
  void put(const char* data, size_t size);

  int fd_ = -1;
  int scratch_fd_ = -1;  // a scratch file stays open from finish() until it is dropped
  int lock_fd_ = -1;     // holds the temporary file's lock until it is renamed or removed
  bool failed_ = false;
  Mode mode_ = Mode::Replace;
  std::string host_target_, host_temp_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  // Bytes written by this writer from the start of the file, while they are
  // all of the file (-1 when they are not).
  int64_t file_size_ = -1;
  // Bytes from the file's start for which disk space is set aside.
  int64_t reserved_ = 0;
  std::unique_ptr<WriteBack> write_back_;  // made once the file is large
};

// Held while outputs replace their earlier files, so that two runs that
// write the same outputs at once replace them one run after the other: the
// outputs then always come from one run. Locks the folder of the named file
// (waiting for another holder); does nothing where the folder cannot be
// opened.
class PublishLock {
 public:
  explicit PublishLock(const std::string& name);
  PublishLock(const PublishLock&) = delete;
  PublishLock& operator=(const PublishLock&) = delete;
  ~PublishLock();

 private:
  int fd_ = -1;
};

}  // namespace rivuvu::platform
