// The memory host's reasons, worded as the C library words them, so that
// messages read as on the POSIX host.
#include <cerrno>
#include <cstring>

#include "platform/host_file.h"
#include "platform/memory_state.h"

namespace rivuvu::platform::host {

using memory::Lock;
using memory::state;

std::string why_not_readable(const std::string& host) {
  Lock lock;
  const memory::Found found = state().find(host);
  if (!found.node) return std::strerror(found.error);
  if (found.node->folder) return std::strerror(EISDIR);
  return {};
}

std::string why_not_writable(const std::string& host) {
  Lock lock;
  const memory::Found found = state().find(host);
  if (found.node && found.node->folder) return std::strerror(EISDIR);
  if (!found.node && !found.folder) return std::strerror(found.error);
  return {};
}

}  // namespace rivuvu::platform::host
