// Files read and written byte for byte, named by host paths exactly as the
// user typed them: the card commands take their file names from the command
// line, not from a job file, so no DOS name rules apply to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
  // Up to `size` bytes at `offset`, the position left as it is, so that
  // several threads may read one file at once; 0 at the end of the file.
  // Nothing on a read error, with the host's reason in `why`: the reader
  // stays as it was, for its caller to mark (fail()).
  std::optional<size_t> read_at(uint64_t offset, char* data, size_t size, std::string& why) const;
  // Marks the reader failed for `why`.
  void fail(std::string why) {
    failed_ = true;
    reason_ = std::move(why);
  }
  // The file's size when it was opened.
  uint64_t size() const { return size_; }
  bool failed() const { return failed_; }
  // The host's reason for the last failure.
  const std::string& reason() const { return reason_; }

 private:
  NativeFile file_;
  uint64_t size_ = 0;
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
//
// For a folder that does not exist yet, the folder may instead be built
// under a hidden name beside it (open_build_for) and given its name when
// whole (publish): nobody sees its files before, so each goes straight
// under its own name, and its names may be made ahead of its files
// (make_name), while the writers still prepare them.
class FileFolder {
 public:
  FileFolder() = default;
  FileFolder(const FileFolder&) = delete;
  FileFolder& operator=(const FileFolder&) = delete;
  // A build folder not published is removed, with all it holds.
  ~FileFolder();

  // Empty on success; otherwise the host's reason.
  std::string open(const std::string& dir);
  // For a folder `dir` whose name is free, in a folder that exists: makes
  // the hidden build folder ".LEAF.PID.N" beside it (LEAF being the last
  // part of `dir`, PID this process's id), locked for as long as this
  // process holds it. Empty on success; otherwise why not, and nothing was
  // made (open() is the way then).
  std::string open_build_for(const std::string& dir);
  // Empty when the file `name` holds `bytes`; otherwise the host's reason,
  // and an earlier file of that name is as it was.
  std::string write_whole(const std::string& name, std::string_view bytes) const;

  // Build folders only. Makes the empty file `name` unless there is one,
  // so that write_whole() later finds the name made: the host makes a
  // folder's names one at a time, at a cost that write_whole() then no
  // longer waits for. Empty or the host's reason.
  std::string make_name(const std::string& name) const;
  // Removes the file `name`, when there is one.
  void remove(const std::string& name) const;
  enum class Published { Yes, Taken, Failed };
  // Gives the build folder its folder's name. Taken when that name exists
  // by now (or the host cannot rename without replacing); Failed, with the
  // reason in `why`, otherwise. The build folder stays unless published.
  Published publish(std::string& why);
  // Removes the build folder with all it holds; a folder opened by open()
  // is only closed.
  void discard();

 private:
  // Gives the nameless file `page` the name, or replaces an earlier file of
  // that name by it.
  std::string link_or_replace(NativeFile page, const std::string& name) const;
  // Writes through a temporary name where the host makes no nameless files.
  std::string write_named(const std::string& name, std::string_view bytes) const;
  // Writes a file of a build folder under its own name.
  std::string write_built(const std::string& name, std::string_view bytes) const;
  void close();

  NativeFile file_;
  // For a build folder: the folder it is in, its hidden name there, and
  // the name it gets; empty otherwise.
  NativeFile parent_;
  std::string hidden_, leaf_;
};

// Removes the build folders beside `dir` that killed runs left: folders of
// this user named like a build folder of `dir` whose process is gone, that
// no process holds locked, and that hold files only. A folder that
// another run still builds is never taken, nor anything else.
void remove_stale_build_folders(const std::string& dir);

}  // namespace rivuvu::platform
