// Windows stores a file's written bytes by itself and is not asked here;
// nothing is set aside ahead of the writes either.
#include "platform/write_back.h"

namespace rivuvu::platform {

WriteBack::WriteBack(NativeFile file) : file_(file) {}

void reserve_file_space(NativeFile, int64_t, int64_t) {}

void release_space_after(NativeFile, int64_t) {}

}  // namespace rivuvu::platform
