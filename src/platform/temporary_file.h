// Files of the program's own that last as long as one object: a copy made
// for reading while a job runs. Each is fresh (never an existing file or a
// link), readable and writable by the user alone, and goes away with its
// object, also when an error unwinds past it or the process is killed.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/native_file.h"

namespace rivuvu::platform {

// A file made in a given folder whose name is removed at once: only its
// open handle reaches it, so nobody can replace it between its write and its
// reads, and a killed run leaves nothing behind.
class TemporaryFile {
 public:
  // A new, empty file in `folder` (a prefix to which the name is appended,
  // as the program's folders are; "" for the current folder), named
  // `stem`, random letters and digits, then `extension`. It is created
  // exclusively (never an existing file, no link followed), for its user
  // alone, its name is removed again, and it is open for reading and writing. Nothing
  // when it cannot be created; `name` is then the name that was tried.
  static std::optional<TemporaryFile> create(const std::string& folder, std::string_view stem,
                                             std::string_view extension, std::string* name = nullptr);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  // The name the file was made with, for messages; no longer in its folder.
  const std::string& name() const { return name_; }
  // Open for reading and writing while the object lives; a reader takes a
  // copy of it (TextReader::open_copy).
  NativeFile file() const { return file_; }
  // Ends the writing; false when what was written may not all be there.
  bool finish_writing();

 private:
  TemporaryFile(std::string name, NativeFile file) : name_(std::move(name)), file_(file) {}
  void close();

  std::string name_;
  NativeFile file_;
};

// A file without a name (it never appears in a folder), closed and gone
// when the object goes. For a small copy that lasts the whole run.
class AnonymousFile {
 public:
  // Nothing when the host gives no such file.
  static std::optional<AnonymousFile> create();

  AnonymousFile(AnonymousFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
  AnonymousFile& operator=(AnonymousFile&& other) noexcept;
  AnonymousFile(const AnonymousFile&) = delete;
  AnonymousFile& operator=(const AnonymousFile&) = delete;
  ~AnonymousFile();

  NativeFile file() const;

 private:
  explicit AnonymousFile(std::FILE* file) : file_(file) {}
  // Closes the file, when there is one.
  void close();
  std::FILE* file_ = nullptr;
};

}  // namespace rivuvu::platform
