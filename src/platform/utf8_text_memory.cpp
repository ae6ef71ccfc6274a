// The memory host's part of reading UTF-8 text files: block reads of a file
// of the tree and writes to an open file. The converter is the C library's
// (utf8_convert_iconv.cpp).
#include "platform/utf8_host.h"

#include "platform/fs.h"
#include "platform/memory_state.h"

namespace rivuvu::platform {

using memory::Lock;
using memory::state;

BlockFile::BlockFile(const std::string& name) {
  const std::string host = host_name(name);
  Lock lock;
  const memory::NodePtr node = state().lookup(host);
  if (node && !node->folder) file_ = state().open(node);
}

BlockFile::~BlockFile() {
  Lock lock;
  state().close(file_);
}

int64_t BlockFile::read_block(char* into, size_t size) const {
  Lock lock;
  return static_cast<int64_t>(state().read(file_, into, size));
}

bool write_all(NativeFile to, std::string_view bytes) {
  Lock lock;
  return state().write(to, bytes.data(), bytes.size());
}

}  // namespace rivuvu::platform
