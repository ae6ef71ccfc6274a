#include "platform/utf8_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/posix_file.h"

namespace rivuvu::platform {

BlockFile::BlockFile(const std::string& name)
    : file_(file_of(::open(host_name(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))) {
  struct stat st;
  if (file_.is_open() && (::fstat(fd_of(file_), &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd_of(file_));
    file_ = {};
  }
}

}  // namespace rivuvu::platform
