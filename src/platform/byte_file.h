// Files read and written byte for byte, named by host paths exactly as the
// user typed them: the card commands take their file names from the command
// line, not from a job file, so no DOS name rules apply to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/native_file.h"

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
  NativeFile file_;
  bool failed_ = false;
  std::string reason_;
};

// Empty when the folder exists (made, with its parents, when missing);
// otherwise why it cannot be had.
std::string make_directory(const std::string& host_path);

// A folder that whole files are written into, each with one call: a file
// gets its name only once all its bytes are in it, so that it replaces an
// earlier file of that name only when whole, and a failed write leaves
// nothing behind. Files of several threads may be written at once.
class FileFolder {
 public:
  FileFolder() = default;
  FileFolder(const FileFolder&) = delete;
  FileFolder& operator=(const FileFolder&) = delete;
  ~FileFolder();

  // Empty on success; otherwise the host's reason.
  std::string open(const std::string& dir);
  // Empty when the file `name` holds `bytes`; otherwise the host's reason,
  // and an earlier file of that name is as it was.
  std::string write_whole(const std::string& name, std::string_view bytes) const;

 private:
  // Gives the nameless file `page` the name, or replaces an earlier file of
  // that name by it.
  std::string link_or_replace(NativeFile page, const std::string& name) const;
  // Writes through a temporary name where the host makes no nameless files.
  std::string write_named(const std::string& name, std::string_view bytes) const;

  NativeFile file_;
};

}  // namespace rivuvu::platform
