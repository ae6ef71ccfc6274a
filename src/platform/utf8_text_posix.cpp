/*
 * Reads a named regular file in blocks and writes whole buffers to an open one, carrying on after
 * signals and partial transfers.
 */
#include "platform/utf8_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/posix_file.h"

namespace rivuvu::platform {

// O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; fstat then turns away
// everything but regular files.
BlockFile::BlockFile(const std::string& name)
    : file_(file_of(::open(host_name(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))) {
  struct stat st;
  if (file_.is_open() && (::fstat(fd_of(file_), &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd_of(file_));
    file_ = {};
  }
}

BlockFile::~BlockFile() {
  if (file_.is_open()) ::close(fd_of(file_));
}

// A count below `size` means the end was reached; an error gives -1 even after some bytes arrived.
int64_t BlockFile::read_block(char* into, size_t size) const {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd_of(file_), into + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got);
}

bool write_all(NativeFile to, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_of(to), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace rivuvu::platform
