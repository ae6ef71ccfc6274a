#include "platform/write_back.h"

#include <fcntl.h>

namespace rivuvu::platform {

WriteBack::WriteBack(int fd) : fd_(fd) {
#if defined(__linux__)
  thread_ = std::thread([this] { run(); });
#endif
}

WriteBack::~WriteBack() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void WriteBack::written(int64_t size) {
  {
    std::lock_guard lock(mutex_);
    if (size - asked_ < kStride || size <= written_) return;
    written_ = size;
  }
  changed_.notify_one();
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
    ::sync_file_range(fd_, from, to - from, SYNC_FILE_RANGE_WRITE);
    lock.lock();
  }
#endif
}

}  // namespace rivuvu::platform
