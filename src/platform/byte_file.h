// Files read and written byte for byte, named by host paths exactly as the
// user typed them: the card commands take their file names from the command
// line, not from a job file, so no DOS name rules apply to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rivuvu::platform {

// A regular file read in blocks, from its start or from a position.
class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;
  ~ByteReader();

  // Empty on success; otherwise why the file cannot be read ("is a folder",
  // "is not a regular file" or the host's reason).
  std::string open(const std::string& host_path);
  // Up to `size` bytes at the current position; 0 at the end of the file
  // or on a read error (then failed() is true).
  size_t read(char* data, size_t size);
  // Continues reading at a byte offset from the file's start.
  void seek(uint64_t offset);
  bool failed() const { return failed_; }
  // The host's reason for the last failure.
  const std::string& reason() const { return reason_; }

 private:
  int fd_ = -1;
  bool failed_ = false;
  std::string reason_;
};

// Empty when the folder exists (made, with its parents, when missing);
// otherwise why it cannot be had.
std::string make_directory(const std::string& host_path);

// A file written into a folder under a temporary name and renamed to its
// own name only by commit(), so that it replaces an earlier file of that
// name only when whole. Destroyed before commit(), it leaves nothing.
class ByteWriter {
 public:
  ByteWriter() = default;
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;
  ~ByteWriter();

  // Empty on success; otherwise the host's reason.
  std::string open(const std::string& dir, const std::string& name);
  void write(std::string_view bytes);
  // Empty when every write, the close and the rename succeeded; otherwise
  // the host's reason, and the temporary file is gone.
  std::string commit();

 private:
  bool flush();
  void discard();
  // Gives the nameless file its name, or a temporary one to be renamed
  // over an earlier file of that name.
  void link_or_replace();

  int fd_ = -1;
  std::string temp_, target_, reason_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

}  // namespace rivuvu::platform
