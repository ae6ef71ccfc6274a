// The memory host's temporary and anonymous files: files of the tree that
// no folder holds, alive while their handle is open.
#include "platform/temporary_file.h"

#include "platform/host_file.h"
#include "platform/memory_state.h"

namespace rivuvu::platform {

using memory::Lock;
using memory::state;

uint64_t host::temporary_name_number() {
  Lock lock;
  return state().temporary_names++;
}

// Made and its name removed at once: a node that no folder holds.
NativeFile host::create_private_file(const std::string& host, bool& name_taken) {
  Lock lock;
  const memory::Found found = state().find(host);
  name_taken = found.node != nullptr;
  if (found.node || !found.folder) return {};
  return state().open(state().make_node(false));
}

// The header keeps a C library stream; on this host its pointer holds the
// handle number instead and is never used as a stream.
std::optional<AnonymousFile> AnonymousFile::create() {
  Lock lock;
  const NativeFile file = state().open(state().make_node(false));
  return AnonymousFile(reinterpret_cast<std::FILE*>(file.raw()));
}

void AnonymousFile::close() {
  if (!file_) return;
  Lock lock;
  state().close(file());
}

NativeFile AnonymousFile::file() const {
  return file_ ? NativeFile::from_raw(reinterpret_cast<intptr_t>(file_)) : NativeFile();
}

}  // namespace rivuvu::platform
