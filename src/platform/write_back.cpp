// The portable part of the write-back: what the writer tells it, and the
// stop. The host files start the thread that asks, where the host can be
// asked, and set space aside.
#include "platform/write_back.h"

namespace rivuvu::platform {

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

}  // namespace rivuvu::platform
