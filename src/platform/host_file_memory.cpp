// The host's calls on files on the memory host: open files of the state's
// tree, under its lock.
#include "platform/host_file.h"

#include <algorithm>

#include "platform/memory_state.h"

namespace rivuvu::platform::host {

using memory::Found;
using memory::Lock;
using memory::NodePtr;
using memory::state;

// Smaller than the POSIX host's, so that the tests and the fuzz targets
// cross the ends of blocks often.
const size_t kIoBlock = 1 << 12;

int64_t read_some(NativeFile file, char* into, size_t size) {
  Lock lock;
  return static_cast<int64_t>(state().read(file, into, size));
}

bool write_all(NativeFile to, std::string_view bytes) {
  Lock lock;
  return state().write(to, bytes.data(), bytes.size());
}

bool write_all_at(NativeFile to, uint64_t offset, std::string_view bytes) {
  Lock lock;
  memory::OpenFile* f = state().file(to);
  if (!f || f->node->folder) return false;
  // Bytes written over the file's own take no more space; only those past
  // its end do.
  std::string& held = f->node->bytes;
  const size_t over = offset >= held.size() ? 0 : std::min<size_t>(bytes.size(), held.size() - offset);
  if (over > 0) {
    held.replace(offset, over, bytes.substr(0, over));
    f->node->changed = ++state().clock;
  }
  const std::string_view past = bytes.substr(over);
  return past.empty() || state().store(*f->node, offset + over, past.data(), past.size()) == past.size();
}

bool seek_to(NativeFile file, uint64_t offset) {
  Lock lock;
  memory::OpenFile* f = state().file(file);
  if (!f) return false;
  f->offset = offset;
  return true;
}

bool close_file(NativeFile file) {
  Lock lock;
  state().close(file);
  return true;
}

std::optional<FileStamp> stamp_of_file(NativeFile file) {
  Lock lock;
  const memory::OpenFile* f = state().file(file);
  if (!f) return std::nullopt;
  return state().stamp(*f->node);
}

// Every file of the memory host is a regular file of the user's own.
NativeFile open_for_reading(const std::string& host, ReadableFile) {
  Lock lock;
  const NodePtr node = state().lookup(host);
  if (!node || node->folder) return {};
  return state().open(node);
}

NativeFile open_again_from_start(NativeFile file) {
  Lock lock;
  const NativeFile own = state().duplicate(file);
  memory::OpenFile* f = state().file(own);
  if (!f || f->node->folder) {
    state().close(own);
    return {};
  }
  f->offset = 0;
  return own;
}

NativeFile open_for_appending(const std::string& host) {
  Lock lock;
  const Found found = state().find(host);
  if (found.node && found.node->folder) return {};
  const NodePtr node = found.node ? found.node : state().create_file(found);
  return node ? state().open(node, true) : NativeFile();
}

bool copy_by_host(NativeFile, NativeFile) { return false; }

bool replace_file(const std::string& from, const std::string& to) {
  Lock lock;
  return state().rename(from, to) == 0;
}

void remove_file(const std::string& host) {
  Lock lock;
  state().unlink(host);
}

bool move_to_free_name(const std::string& from, const std::string& to, bool& taken) {
  Lock lock;
  taken = state().lookup(to) != nullptr;
  return !taken && state().rename(from, to) == 0;
}

}  // namespace rivuvu::platform::host
