// The write-back on POSIX hosts: on Linux a thread asks the kernel to
// store the written bytes, and disk space is set aside with fallocate.
#include "platform/write_back.h"
#include "platform/posix_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace rivuvu::platform {

WriteBack::WriteBack(NativeFile file) : file_(file) {
#if defined(__linux__)
  // Only a help: where no thread can be had, the host stores the bytes in
  // its own time.
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
  }
#endif
}

void WriteBack::run() {
#if defined(__linux__)
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || written_ - asked_ >= kStride; });
    if (stopping_) return;
    const int64_t from = asked_, to = written_;
    asked_ = to;
    lock.unlock();
    // Only starts the storing; a failure here is no failure of the file,
    // whose writes and close report their own.
    ::sync_file_range(fd_of(file_), from, to - from, SYNC_FILE_RANGE_WRITE);
    lock.lock();
  }
#endif
}

void reserve_file_space(NativeFile file, int64_t offset, int64_t bytes) {
#if defined(__linux__)
  ::fallocate(fd_of(file), FALLOC_FL_KEEP_SIZE, offset, bytes);
#else
  (void)file, (void)offset, (void)bytes;
#endif
}

void release_space_after(NativeFile file, int64_t size) {
#if defined(__linux__)
  // Cutting a file to its own size frees the blocks set aside past its end.
  ::ftruncate(fd_of(file), size);
#else
  (void)file, (void)size;
#endif
}

}  // namespace rivuvu::platform
