// Reading UTF-8 text files: a regular file read in blocks (the host opens
// it; its reads are host_file.h's) and the host's conversion of UTF-8 into
// CP932. The portable logic around them is in utf8_text.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/native_file.h"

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

 private:
  NativeFile file_;
};

// Where one step of a conversion stopped.
enum class ConversionStop {
  Done,        // all the input is converted
  OutputFull,  // the output has no room for the next character
  Incomplete,  // the input ends inside a character
  Invalid,     // the next character is not UTF-8, or CP932 cannot hold it
};

// A converter from UTF-8 to CP932 with the state of one stream; the program
// cannot run without one, so the constructor ends the process when the host
// has none.
class Utf8ToCp932Converter {
 public:
  Utf8ToCp932Converter();
  ~Utf8ToCp932Converter();
  Utf8ToCp932Converter(const Utf8ToCp932Converter&) = delete;
  Utf8ToCp932Converter& operator=(const Utf8ToCp932Converter&) = delete;

  // Converts from `in` into `out` as far as it can, moving both on past
  // what it converted.
  ConversionStop convert(const char*& in, size_t& in_left, char*& out, size_t& out_left);

 private:
  void* state_;
};

}  // namespace rivuvu::platform
