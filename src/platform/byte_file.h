// Files read and written byte for byte, named by host paths exactly as the
// user typed them: the card commands take their file names from the command
// line, not from a job file, so no DOS name rules apply to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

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

// What a folder holds under one name, seen without following a link.
struct FolderEntry {
  enum class Kind : uint8_t { File, Folder, Link, Other };
  std::string name;
  Kind kind = Kind::Other;
  bool own = false;  // it belongs to the user who runs the program
};

class FileFolder;

// A file of a FileFolder written piece by piece, created exclusively and
// given its name when whole. Closed, and left out of the folder unless
// committed, when it goes.
class FolderFile {
 public:
  FolderFile() = default;
  FolderFile(const FolderFile&) = delete;
  FolderFile& operator=(const FolderFile&) = delete;
  ~FolderFile();

  // Empty when the bytes are written after those before; otherwise the
  // host's reason.
  std::string write(std::string_view bytes);
  // Gives the file its name (replacing an earlier file of that name only
  // in a folder that is written in place). Empty or the host's reason.
  std::string commit();

 private:
  friend class FileFolder;
  NativeFile file_;
  const FileFolder* folder_ = nullptr;
  std::string name_;
  std::string temporary_;  // where a host without nameless files writes it first
  bool named_ = false;     // made under its own name already
  std::string bytes_;      // for a host that keeps files in memory
};

// The folder of a web site, written as a whole. A new site is built in a
// hidden build folder beside it (".LEAF.PID.N", LEAF being the last part
// of the folder's name, PID this process's id), readable by the user
// alone, where every file is created exclusively and no link is followed,
// and put in the folder's place in one step when whole (exchanged with an
// earlier folder where the host can). Where no build folder can be made,
// the files are written into the folder itself, each replacing an
// earlier file of its name only when whole. Files of several threads may
// be written at once.
class FileFolder {
 public:
  FileFolder() = default;
  FileFolder(const FileFolder&) = delete;
  FileFolder& operator=(const FileFolder&) = delete;
  // A build folder not published is removed, with all it holds.
  ~FileFolder();

  // Finds the folder `dir` (which need not exist), making the folders of
  // its path that do not exist. A link on the path, or `dir` itself as a
  // link, is followed only when the user, the system or the owner of the
  // folder that holds it owns it, or when others cannot write that folder.
  // Empty on success; otherwise why not, and nothing was made in `dir`.
  std::string find(const std::string& dir);
  // Looks at the folder again, as find() did, keeping the build folder:
  // for a folder that was made meanwhile. Empty or why not.
  std::string find_again();
  // After find(): whether the folder exists, and what it holds.
  bool exists() const { return exists_; }
  const std::vector<FolderEntry>& entries() const { return entries_; }
  // The bytes of the folder's file `name`, a regular file of the user's
  // own, when it holds at most `most` (no link followed); none otherwise.
  std::optional<std::string> read_entry(const std::string& name, size_t most) const;
  // Removes the build folders that killed exports of this folder left
  // beside it: folders of this user named like one whose process is gone
  // and that no process holds locked. Of each it removes the regular
  // files for which `ours` is true, and the folder when nothing else is
  // left; returns the names of those folders left for what else they hold.
  std::vector<std::string> remove_stale_builds(const std::function<bool(std::string_view)>& ours) const;

  // After find(): makes the build folder. Empty on success; otherwise why
  // not, and nothing was made (write_in_place() is the way then).
  std::string build();
  // After find(): the files go into the folder itself, made when missing.
  // Empty or why not.
  std::string write_in_place();
  bool building() const { return !hidden_.empty(); }

  // Empty when the file `name` holds `bytes`; otherwise the host's
  // reason, and an earlier file of that name is as it was.
  std::string write_whole(const std::string& name, std::string_view bytes) const;
  // Opens the file `name` to be written piece by piece into `file`.
  // Empty or the host's reason.
  std::string create(const std::string& name, FolderFile& file) const;
  // Build folders only. Makes the empty file `name`, so that
  // write_whole() later finds the name made: the host makes a folder's
  // names one at a time, at a cost that write_whole() then no longer
  // waits for. Empty or the host's reason.
  std::string make_name(const std::string& name) const;
  // Removes the file `name` of the folder written, when there is one.
  void remove(const std::string& name) const;

  enum class Published { Yes, Taken, Failed };
  // Puts the site in place. A build folder: each entry `carried` of the
  // earlier folder is moved into it first, then it takes the folder's
  // place, and the earlier folder goes with the files `earlier` (the
  // earlier site's own); an earlier folder that holds anything else is
  // left under the build folder's name, which `note` then gives. Taken when
  // the folder was made by someone else meanwhile. In place: the files
  // `earlier` are removed. Failed, with the reason in `why`, when the
  // site could not be put in place; the earlier folder is then as it was.
  Published publish(const std::vector<std::string>& carried, const std::vector<std::string>& earlier,
                    std::string& why, std::string& note);
  // Removes the build folder with all it holds; a folder written in place
  // is only closed.
  void discard();

 private:
  friend class FolderFile;
  // Gives the nameless file `page` the name, or replaces an earlier file of
  // that name by it.
  std::string link_or_replace(NativeFile page, const std::string& name) const;
  // Writes through a temporary name where the host makes no nameless files.
  std::string write_named(const std::string& name, std::string_view bytes) const;
  // Writes a file of a build folder under its own name.
  std::string write_built(const std::string& name, std::string_view bytes) const;
  void close();
  // Opens the site's folder, when it exists, and lists what it holds.
  std::string look();

  NativeFile file_;    // the folder written: the build folder, or the folder itself
  NativeFile parent_;  // the folder that holds the site's folder
  NativeFile site_;    // the site's folder as find() found it, when it exists
  std::string leaf_;   // the site folder's name in parent_
  std::string hidden_; // the build folder's name in parent_; empty when written in place
  bool exists_ = false;
  std::vector<FolderEntry> entries_;
};

}  // namespace rivuvu::platform
