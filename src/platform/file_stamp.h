// The identity of one state of a file, apart from any reader of it.
#pragma once

#include <cstdint>

namespace rivuvu::platform {

// What identifies one state of a file, so that a reader can tell whether a
// file it read before is still the same.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

}  // namespace rivuvu::platform
