// Reading UTF-8 text files: a regular file read in blocks (the host opens
// it; its reads are host_file.h's) and the host's conversion of UTF-8 into
// CP932, which the table of utf8_cp932.h is made from. The portable logic
// around them is in utf8_text.cpp and utf8_cp932.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/native_file.h"
#include "platform/utf8_cp932.h"

namespace rivuvu::platform {

// A regular file open for reading, closed when the object goes; the host
// opens it (utf8_text_<host>.cpp). Anything else (a FIFO, a device) is not
// opened: it may never end.
class BlockFile {
 public:
  explicit BlockFile(const std::string& name);
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;
  ~BlockFile();
  bool is_open() const { return file_.is_open(); }
  // Reads until `size` bytes or the end; -1 on a read error.
  int64_t read_block(char* into, size_t size) const;
  // Goes on reading at `offset` bytes from the file's start.
  bool seek(uint64_t offset) const;
  // The file's size; nothing when the host cannot tell.
  std::optional<uint64_t> size() const;
  // For a reader of the file's bytes while the object lives.
  NativeFile file() const { return file_; }

 private:
  NativeFile file_;
};

namespace host {

// The host's converter from UTF-8 to CP932, asked one character at a time:
// what the table of utf8_cp932.h is made from. The program cannot run
// without one: where the host cannot load it, the constructor throws
// std::bad_alloc.
class Cp932Converter {
 public:
  Cp932Converter();
  ~Cp932Converter();
  Cp932Converter(const Cp932Converter&) = delete;
  Cp932Converter& operator=(const Cp932Converter&) = delete;

  // What the converter makes of the character `code` (no surrogate): its
  // CP932 form, kNoCp932Form where it refuses it, kEmptyCp932Form where it
  // takes it and writes nothing.
  Cp932Form form_of(char32_t code);

 private:
  void* state_ = nullptr;
};

}  // namespace host

}  // namespace rivuvu::platform
