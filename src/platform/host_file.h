// The host's calls on files that the portable parts of the platform
// (text_reader.cpp, text_writer.cpp, temporary_file.cpp, utf8_text.cpp) are
// written over. Each host defines them in its host_file_<host>.cpp, those
// of temporary files in its temporary_file_<host>.cpp; only the platform's
// own files and tests include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_stamp.h"
#include "platform/native_file.h"

namespace rivuvu::platform::host {

// Block size of the host's reads and writes of files; unrelated to the
// line sizes.
extern const size_t kIoBlock;

// Reads up to `size` bytes at the file's offset, which moves past them;
// 0 at the end, -1 on a read error.
int64_t read_some(NativeFile file, char* into, size_t size);
// Reads until `size` bytes or the end of the file; how many came, or -1 on
// a read error.
inline int64_t read_fully(NativeFile file, char* into, size_t size) {
  size_t got = 0;
  while (got < size) {
    const int64_t n = read_some(file, into + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got);
}
// False when not all the bytes could be written (a full disk, an I/O error).
bool write_all(NativeFile to, std::string_view bytes);
// Writes the bytes at `offset` bytes from the file's start, leaving the
// file's offset where it was; false as for write_all.
bool write_all_at(NativeFile to, uint64_t offset, std::string_view bytes);
// Moves the file's offset to `offset` bytes from its start.
bool seek_to(NativeFile file, uint64_t offset);
// Closes an open file; false when the close reports that written bytes may
// not all be stored.
bool close_file(NativeFile file);
// The file's state; nothing when the host cannot tell.
std::optional<FileStamp> stamp_of_file(NativeFile file);

// What a file opened for reading must be.
enum class ReadableFile {
  AnyButFolder,
  Regular,  // a regular file; the open itself never waits
  Own,      // a regular file of this user with one link, reached without following a link
};
// A file of a host name opened for reading; closed when it cannot be
// opened or is not of the kind asked for.
NativeFile open_for_reading(const std::string& host, ReadableFile kind);
// A handle of its own to a file that another object holds open, reading
// from the file's start; closed for a folder or when the host refuses.
NativeFile open_again_from_start(NativeFile file);
// A file of a host name opened to append to, made when it is missing;
// closed for a folder or when it cannot be made, and where the host has
// users and links, for anything but a regular file of this user with one
// link reached without another user's link (see text_writer.h).
NativeFile open_for_appending(const std::string& host);
// Copies the rest of `from` to the end of `to` in the host's own way, where
// it has one. False when it has none or stopped early: the offsets stand
// where the copy stopped, for a copy in blocks to go on from.
bool copy_by_host(NativeFile from, NativeFile to);
// Renames `from` over `to`; false when the rename failed.
bool replace_file(const std::string& from, const std::string& to);
// Removes a name; nothing happens when it cannot be removed.
void remove_file(const std::string& host);
// Gives the file `from` the name `to` only while no file or folder has that
// name; false when it could not, and `taken` then says whether the name was
// there.
bool move_to_free_name(const std::string& from, const std::string& to, bool& taken);

// Why a host path cannot be opened for reading, or made or replaced (its
// folder), in the host's words; empty when nothing is found against it
// (failure_reason_<host>.cpp).
std::string why_not_readable(const std::string& host);
std::string why_not_writable(const std::string& host);
// The reason for a name that is no regular file (a device, a pipe), which
// the host has no words for.
inline constexpr const char* kNotRegularFile = "not a regular file";

// Names tried for a temporary file before giving up: a clash is already
// unlikely at the first.
inline constexpr int kTemporaryNameAttempts = 100;
// Letters and digits for a temporary name, a new choice at each call
// (temporary_file.cpp).
std::string temporary_name_letters();
// The number the letters come from: random on a real host; on the memory
// host a count, so that a run repeats exactly.
uint64_t temporary_name_number();
// A new file of the name, made exclusively (never an existing file, no link
// followed) for this run alone, open for reading and writing, that goes
// away when it is closed. Closed when it cannot be made; `name_taken` then
// says whether a file of the name was there.
NativeFile create_private_file(const std::string& host, bool& name_taken);

}  // namespace rivuvu::platform::host
