// The memory host stores every byte at once: nothing to ask for.
#include "platform/write_back.h"

namespace rivuvu::platform {

WriteBack::WriteBack(NativeFile file) : file_(file) {}
WriteBack::~WriteBack() = default;
void WriteBack::written(int64_t) {}
void reserve_file_space(NativeFile, int64_t, int64_t) {}
void release_space_after(NativeFile, int64_t) {}

}  // namespace rivuvu::platform
