// The memory host's part of reading UTF-8 text files: opening a file of the
// tree. The converter is the C library's (utf8_convert_iconv.cpp).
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

}  // namespace rivuvu::platform
