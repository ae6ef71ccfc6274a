// Windows stores a file's written bytes by itself and is not asked here;
// nothing is set aside ahead of the writes either.
#include "platform/write_back.h"

namespace rivuvu::platform {

WriteBack::WriteBack(NativeFile file) : file_(file) {}

WriteBack::~WriteBack() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void WriteBack::written(int64_t size) {
  std::lock_guard lock(mutex_);
  if (size > written_) written_ = size;
}

void WriteBack::run() {}

void reserve_file_space(NativeFile, int64_t, int64_t) {}

void release_space_after(NativeFile, int64_t) {}

}  // namespace rivuvu::platform
