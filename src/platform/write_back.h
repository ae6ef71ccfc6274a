// Help from the host for a large file being written: storing its written
// bytes while it is still being written, on a thread of its own, so that
// the close or the rename at the end does not wait while all of them are
// stored at once; and disk space set aside ahead of its writes. Where the
// host offers no way to ask for these, nothing is done.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/native_file.h"

namespace rivuvu::platform {

class WriteBack {
 public:
  // How many written bytes are asked for at a time.
  static constexpr int64_t kStride = int64_t{8} << 20;

  // `file` must stay open until the WriteBack is destroyed.
  explicit WriteBack(NativeFile file);
  WriteBack(const WriteBack&) = delete;
  WriteBack& operator=(const WriteBack&) = delete;
  // Waits for the ask in progress; asks nothing more.
  ~WriteBack();

  // The file now holds `size` bytes written from its start. Returns at once.
  void written(int64_t size);

 private:
  void run();

  [[maybe_unused]] const NativeFile file_;  // only hosts that can be asked use it
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t written_ = 0;  // bytes the writer has written
  int64_t asked_ = 0;    // bytes already asked for
  bool stopping_ = false;
  std::thread thread_;
};

// Has the host set aside disk space for `bytes` bytes at `offset` of a file
// about to be written there, without changing the file's size: a file that
// grows into space set aside costs the host less per block, and its blocks
// lie together. Nothing is done where the host cannot; a failure leaves the
// writes to find out whether the space is there.
void reserve_file_space(NativeFile file, int64_t offset, int64_t bytes);
// Gives back the space set aside past the first `size` bytes of a file.
void release_space_after(NativeFile file, int64_t size);

}  // namespace rivuvu::platform
