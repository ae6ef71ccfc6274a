// Writing DOS text files on any host: every line feed becomes CR LF, and a
// file is replaced only when it is whole. Names are the program's own.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_file.h"

#include "platform/byte_scan.h"
#include "platform/text_lines.h"
#include "platform/write_back.h"

namespace rivuvu::platform {

// Called once when a run has waited a second for a lock that another run
// of the same user holds, so that the wait can be told on the console.
using WaitNotice = std::function<void()>;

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
// A new file takes its rights from the umask, or from the earlier file it
// replaces when that is a regular file of the user's own with one link;
// never through a link. A destination that is a symbolic link is replaced
// by the new file (the link is not followed), unless it is another user's
// link in a folder that others can write, which is refused; so is a folder
// on the way that is such a link (see posix_folders.h). A file opened to be
// appended to is a regular file of the user's own with one link, or new.
//
// A scratch file (Mode::Scratch) is a file of a fixed name that only this
// run may use while it is open: a regular file of the user who runs the
// program with one link, reached without following a symbolic link,
// emptied and locked (a second run that opens it waits until the first
// has dropped it), read back through its own handle (append_scratch_bytes)
// and removed by its name when the writer is dropped.
// A new file (Mode::New) is written like a replaced one, but is given its
// name only while no file has that name: it never replaces one.
class TextWriter {
 public:
  enum class Mode { Replace, Append, Scratch, New };

  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();

  // False when the file cannot be created (missing folder, no rights, the
  // name is a folder, a link or a file of the kinds refused above).
  // `on_wait` tells of a long wait for a scratch file's lock.
  bool open(const std::string& name, Mode mode = Mode::Replace, const WaitNotice& on_wait = {});
  bool is_open() const { return file_.is_open(); }

  // Writes text, every line feed as CR LF.
  void write(std::string_view text);
  void write(char c) { write(std::string_view(&c, 1)); }
  // Writes bytes as they are, for text already in the form this writer
  // gives it (every line ended by CR LF).
  void write_as_is(std::string_view bytes) {
    if (!file_.is_open()) {
      failed_ = true;
      return;
    }
    put(bytes.data(), bytes.size());
  }
  // Bytes written so far, while they are all of the file; -1 when they
  // are not.
  int64_t size() const { return file_size_ < 0 ? -1 : file_size_ + static_cast<int64_t>(used_); }
  // Appends the bytes of a file exactly as they are, for a file whose bytes
  // are already what this writer would write. False when the file cannot
  // be opened or read (a failed write makes commit() fail instead).
  bool append_file_bytes(const std::string& name);
  // Appends every byte written to a finished scratch file, read through its
  // own handle. False when it cannot be read.
  bool append_scratch_bytes(const TextWriter& scratch);
  // Writes a text that holds no line feed and is followed in memory by
  // kLineSlack readable bytes (as a reader's lines are), and one line feed
  // (as CR LF). A short one is copied in a step of fixed size, so that
  // lines of every length cost the same few instructions.
  void write_short_line(std::string_view text) {
    if (text.size() <= kShortLineBytes && file_.is_open() &&
        buffer_.size() - used_ >= kShortLineBytes + kLineEnd.size()) {
      used_ += put_short_line(buffer_.data() + used_, text);
      return;
    }
    write_line(text);
  }
  // Writes text and one line feed (as CR LF).
  void write_line(std::string_view text) {
    // Most lines fit the buffer and hold no line feed of their own: they
    // are copied in one go.
    if (file_.is_open() && buffer_.size() - used_ >= text.size() + kLineEnd.size() &&
        put_line(buffer_.data() + used_, text)) {
      used_ += text.size() + kLineEnd.size();
      return;
    }
    write_line_slowly(text);
  }

  // Leaves the first `bytes` bytes of a file just opened unwritten: room
  // for place_scratch_bytes, before what is written next. False when
  // something was written already.
  bool leave_room(uint64_t bytes);
  // Writes every byte of a finished scratch file over this file's own
  // bytes from `offset` on, room that was kept for them, so that the file
  // ends where it did. False when the scratch file cannot be read (a
  // failed write makes commit() fail instead).
  bool place_scratch_bytes(const TextWriter& scratch, uint64_t offset);
  // Appends what `from`, a file still being written by another writer, holds
  // from `offset` on (its buffer is written out first). False when those
  // bytes cannot be had: a write of `from` or the read failed.
  bool append_written_bytes(TextWriter& from, uint64_t offset);

  // Flushes, closes and (in Replace mode) renames into place. False when any
  // write, the close or the rename failed; the destination is then as it was.
  bool commit() { return finish() && publish(); }
  // The first half of commit(): flushes and closes, keeping the temporary
  // file. Lets a caller check several outputs before any of them replaces
  // its destination. False on any failed write or close.
  bool finish();
  // The second half: renames a finished file into place (nothing to do in
  // Append mode). False when the rename failed, or for a new file when the
  // name is taken (name_taken()).
  bool publish();
  bool name_taken() const { return name_taken_; }
  // Drops what was written (the temporary file, or the scratch file, is
  // removed).
  void discard();

 private:
  bool open_replacement();
  bool open_scratch(const WaitNotice& on_wait);
  // Removes the scratch file, only while its name still leads to it, and
  // closes it.
  void remove_scratch();
  // Renames the finished temporary file over the destination (for a new
  // file, only while no file has its name, else name_taken_ is set); false
  // when the rename failed.
  bool rename_temporary();
  // Removes the temporary file.
  void remove_temporary();
  void release_lock();
  bool flush();
  void write_line_slowly(std::string_view text);
  // Copies the rest of the open file `in` to the file, after the buffer has
  // been flushed. False on a read error.
  bool copy_bytes(NativeFile in);
  // Flushes and appends the rest of the open file `in`; false when it
  // cannot be read.
  bool append_bytes_of(NativeFile in);
  // Adds bytes to the buffer as they are, flushing it when full.
  void put(const char* data, size_t size);

  NativeFile file_;
  NativeFile scratch_file_;  // a scratch file stays open from finish() until it is dropped
  NativeFile lock_file_;    // holds the temporary file's lock until it is renamed or removed
  // The folder of the destination, held open where the host can, so that
  // the files are made, renamed and removed in it whatever happens to
  // its name meanwhile.
  NativeFile folder_;
  bool failed_ = false;
  bool name_taken_ = false;
  Mode mode_ = Mode::Replace;
  // The destination's host name and, where a folder is held, its last
  // component; the temporary file's name (in that folder where one is held).
  std::string host_target_, target_leaf_, host_temp_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  // Bytes written by this writer from the start of the file, while they are
  // all of the file (-1 when they are not).
  int64_t file_size_ = -1;
  // Bytes from the file's start for which disk space is set aside.
  int64_t reserved_ = 0;
  std::unique_ptr<WriteBack> write_back_;  // made once the file is large
};

// Held while outputs replace their earlier files, so that two runs of the
// same user that write the same outputs at once replace them one run after
// the other: the outputs then always come from one run. Locks a lock file
// of this user's own beside the named file, which no other user may open
// (waiting for another holder, and calling `on_wait` once after a second
// of it), and removes it when done; does nothing where none can be had, so
// that no other user can make a run wait.
class PublishLock {
 public:
  explicit PublishLock(const std::string& name, const WaitNotice& on_wait = {});
  PublishLock(const PublishLock&) = delete;
  PublishLock& operator=(const PublishLock&) = delete;
  ~PublishLock();

 private:
  NativeFile file_, folder_;
};

}  // namespace rivuvu::platform
