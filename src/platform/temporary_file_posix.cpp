// Temporary files on POSIX hosts: made exclusively and their name removed at
// once; the anonymous file is the C library's.
#include "platform/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/host_file.h"
#include "platform/posix_file.h"

namespace rivuvu::platform {

uint64_t host::temporary_name_number() {
  std::random_device seed;
  return (static_cast<uint64_t>(seed()) << 32) ^ seed();
}

NativeFile host::create_private_file(const std::string& host, bool& name_taken) {
  const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  name_taken = fd < 0 && errno == EEXIST;
  if (fd < 0) return {};
  if (::unlink(host.c_str()) != 0) {
    ::close(fd);
    return {};
  }
  return file_of(fd);
}

std::optional<AnonymousFile> AnonymousFile::create() {
  // The C library's temporary file has no name left in any folder.
  std::FILE* file = std::tmpfile();
  if (!file) return std::nullopt;
  ::fcntl(::fileno(file), F_SETFD, FD_CLOEXEC);
  return AnonymousFile(file);
}

void AnonymousFile::close() {
  if (file_) std::fclose(file_);
}

NativeFile AnonymousFile::file() const { return file_ ? file_of(::fileno(file_)) : NativeFile(); }

}  // namespace rivuvu::platform
