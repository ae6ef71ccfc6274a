// The host's reasons on POSIX hosts: stat, open and access, worded by
// strerror in the locale's language.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_file.h"

namespace rivuvu::platform::host {
namespace {

// The folder that holds a host path's last component.
std::string folder_of(const std::string& host) {
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

}  // namespace

std::string why_not_readable(const std::string& host) {
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  // Never waits, whatever the file is.
  const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  if (!S_ISREG(st.st_mode)) return kNotRegularFile;
  return {};
}

std::string why_not_writable(const std::string& host) {
  struct stat st;
  if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  const std::string folder = folder_of(host);
  if (::stat(folder.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  // An output is made beside its name and renamed over it: the folder must
  // take new names.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

}  // namespace rivuvu::platform::host
