// The portable part of the text writer: line ends and buffering, in front of
// the host part (text_file_posix.cpp) that stores the bytes.
#include "platform/text_writer.h"

#include <cstring>

namespace rivuvu::platform {

void TextWriter::put(const char* data, size_t size) {
  if (buffer_.size() - used_ >= size) {
    std::memcpy(buffer_.data() + used_, data, size);
    used_ += size;
    return;
  }
  while (size > 0) {
    if (used_ == buffer_.size() && !flush()) return;
    const size_t n = std::min(size, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
  }
}

void TextWriter::write_line_slowly(std::string_view text) {
  write(text);
  write('\n');
}

void TextWriter::write(std::string_view text) {
  if (!file_.is_open()) {
    failed_ = true;
    return;
  }
  // An empty view may have no bytes at all behind it, which memchr must not get.
  if (text.empty()) return;
  for (;;) {
    const char* lf = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
    if (!lf) break;
    const size_t span = static_cast<size_t>(lf - text.data());
    put(text.data(), span);
    put(kLineEnd.data(), kLineEnd.size());
    text.remove_prefix(span + 1);
  }
  put(text.data(), text.size());
}

}  // namespace rivuvu::platform
