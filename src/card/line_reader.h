// A card file read line by line, as bytes: unlike the program's text reader
// it keeps what each line ended with, so that a reader can tell a DOS line
// end from a lone line feed or a carriage return inside a line. Memory holds
// one block of the file, or one line when a line is longer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/grammar.h"
#include "platform/byte_file.h"

namespace rivuvu::card {

enum class LineEnd { CrLf, Lf, None };

struct RawLine {
  // Without its line end; valid until the next read, and followed in
  // memory by kLineSlack readable bytes.
  std::string_view text;
  LineEnd end = LineEnd::None;
  uint64_t number = 0;     // counted from 1
  uint64_t offset = 0;     // of its first byte in the file
};

// Bytes of whole lines taken from a file, grown without first clearing the
// room that a read overwrites.
class LineBlock {
 public:
  const char* data() const { return bytes_.get(); }
  char* data() { return bytes_.get(); }
  size_t size() const { return size_; }
  void clear() { size_ = 0; }
  // Nothing to add leaves an empty block without room, whose data() is null.
  void append(const char* bytes, size_t count) {
    if (count > 0) std::memcpy(grow(count), bytes, count);
  }
  void append_zeros(size_t count) {
    if (count > 0) std::memset(grow(count), 0, count);
  }
  // Room for `count` more bytes at the end, not cleared.
  char* grow(size_t count);
  // Keeps the first `size` bytes.
  void cut(size_t size) { size_ = size; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0, capacity_ = 0;
};

class LineReader {
 public:
  // Empty on success; otherwise why the file cannot be read.
  std::string open(const std::string& host_path);
  // The next line; false at the end of the file (a Ctrl-Z ends it, as it
  // ends every DOS text file) or on a read error (see failed()).
  bool next(RawLine& line);
  // Appends whole lines, line ends included, as they stand in the file, at
  // least `least` bytes of them unless the file ends sooner; false when
  // none was left. Lines taken so are not counted by next().
  bool take_lines(LineBlock& bytes, size_t least);
  // Reads on from a line whose offset and number an earlier read gave.
  void seek(uint64_t offset, uint64_t line_number);
  // Up to `size` bytes at a file offset, from any thread (see
  // ByteReader::read_at); nothing on a read error, its reason in `why`.
  std::optional<size_t> read_at(uint64_t offset, char* data, size_t size, std::string& why) const {
    return file_.read_at(offset, data, size, why);
  }
  // Marks the reader failed (a read_at's error).
  void fail(std::string why) { file_.fail(std::move(why)); }
  // The file offset of the next line next() gives.
  uint64_t position() const { return buffer_offset_ + next_; }
  bool failed() const { return file_.failed(); }
  const std::string& reason() const { return file_.reason(); }
  // The file's size when it was opened.
  uint64_t size() const { return file_.size(); }

 private:
  // Reads more of the file behind the bytes kept; false when none came.
  bool fill();

  platform::ByteReader file_;
  std::vector<char> buffer_;  // its last kLineSlack bytes are never filled
  size_t next_ = 0, end_ = 0;
  uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  uint64_t line_number_ = 0;
  bool at_end_ = false;
};

}  // namespace rivuvu::card
