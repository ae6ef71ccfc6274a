/*
 * Copies a file to a writer through one 64 KiB buffer: each block is cut at its first Ctrl-Z, then
 * written without its carriage returns. Blocks need no state between them, since both marks are
 * single bytes. What was written before a failed read stays in the writer.
 */
#include "platform/text_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fs.h"

namespace rivuvu::platform {
namespace {

// Block size of the host reads; unrelated to any line size.
constexpr size_t kCopyBlock = 1 << 16;
constexpr char kCtrlZ = 0x1A;

// An open file descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes the text in the spans between its carriage returns.
void write_without_carriage_returns(std::string_view text, TextWriter& out) {
  // "a\r\nb" is written as "a", then "\nb".
  for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r')) {
    out.write(text.substr(0, cr));
    text.remove_prefix(cr + 1);
  }
  out.write(text);
}

}  // namespace

CopyResult append_text_file(const std::string& name, TextWriter& out) {
  Descriptor file(::open(host_name(name).c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return CopyResult::NotOpened;
  struct stat st;
  // A directory can be opened read-only, so it is turned away here rather than as a failed read.
  if (::fstat(file.get(), &st) != 0 || S_ISDIR(st.st_mode)) return CopyResult::NotOpened;
  std::vector<char> block(kCopyBlock);
  for (;;) {
    ssize_t n = ::read(file.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CopyResult::ReadFailed;
    if (n == 0) return CopyResult::Done;
    const char* begin = block.data();
    const char* end = begin + n;
    // CP932 second bytes start at 0x40, so a match is never half a character.
    const char* stop = static_cast<const char*>(std::memchr(begin, kCtrlZ, static_cast<size_t>(n)));
    if (stop) end = stop;
    write_without_carriage_returns(std::string_view(begin, static_cast<size_t>(end - begin)), out);
    if (stop) return CopyResult::Done;
  }
}

}  // namespace rivuvu::platform
