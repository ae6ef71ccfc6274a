// The descriptor inside a NativeFile, for the POSIX host files alone.
#pragma once

#include "platform/native_file.h"

namespace rivuvu::platform {

inline int fd_of(NativeFile file) { return static_cast<int>(file.raw()); }
// A closed file for a negative descriptor, as the calls that open one fail.
inline NativeFile file_of(int fd) { return fd < 0 ? NativeFile() : NativeFile::from_raw(fd); }

}  // namespace rivuvu::platform
