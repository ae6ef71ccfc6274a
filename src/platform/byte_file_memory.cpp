// The memory host's byte files and file folders.
#include "platform/byte_file.h"
#include <algorithm>

#include <cerrno>
#include <cstring>

#include "platform/memory_state.h"

namespace rivuvu::platform {
namespace {

using memory::Lock;
using memory::state;

// The reasons as the C library words them, so that messages read as on the
// POSIX host.
std::string host_reason(int error) { return std::strerror(error); }

}  // namespace

ByteReader::~ByteReader() {
  Lock lock;
  state().close(file_);
}

std::string ByteReader::open(const std::string& host_path) {
  Lock lock;
  const memory::Found found = state().find(host_path);
  if (!found.node) return host_reason(found.error);
  if (found.node->folder) return "is a folder";
  state().close(file_);
  file_ = state().open(found.node);
  size_ = found.node->bytes.size();
  failed_ = false;
  return {};
}

size_t ByteReader::read(char* data, size_t size) {
  if (!file_.is_open() || failed_) return 0;
  Lock lock;
  return state().read(file_, data, size);
}

std::optional<size_t> ByteReader::read_at(uint64_t offset, char* data, size_t size, std::string&) const {
  if (!file_.is_open()) return 0;
  Lock lock;
  memory::OpenFile* f = state().file(file_);
  if (!f || f->node->folder || offset >= f->node->bytes.size()) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(size, f->node->bytes.size() - offset));
  std::memcpy(data, f->node->bytes.data() + offset, n);
  return n;
}

void ByteReader::seek(uint64_t offset) {
  Lock lock;
  if (memory::OpenFile* f = state().file(file_)) f->offset = offset;
}

std::string make_directory(const std::string& host_path) {
  if (host_path.empty()) return host_reason(ENOENT);
  Lock lock;
  for (size_t slash = host_path.find('/', 1); slash != std::string::npos;
       slash = host_path.find('/', slash + 1)) {
    const int error = state().make_folder(host_path.substr(0, slash));
    if (error != 0 && error != EEXIST) return host_reason(error);
  }
  const int error = state().make_folder(host_path);
  if (error != 0 && error != EEXIST) return host_reason(error);
  const memory::NodePtr node = state().lookup(host_path);
  if (!node) return host_reason(ENOENT);
  if (!node->folder) return "is not a folder";
  return {};
}

FileFolder::~FileFolder() {
  Lock lock;
  state().close(file_);
}

std::string FileFolder::open(const std::string& dir) {
  Lock lock;
  const memory::Found found = state().find(dir);
  if (!found.node) return host_reason(found.error);
  if (!found.node->folder) return host_reason(ENOTDIR);
  state().close(file_);
  file_ = state().open(found.node);
  return {};
}

std::string FileFolder::write_whole(const std::string& name, std::string_view bytes) const {
  Lock lock;
  memory::OpenFile* folder = state().file(file_);
  if (!folder) return host_reason(EBADF);
  // Whole before it has a name, as on the POSIX host.
  memory::NodePtr page = state().make_node(false);
  if (state().store(*page, 0, bytes.data(), bytes.size()) != bytes.size()) return host_reason(ENOSPC);
  auto& entries = folder->node->entries;
  auto earlier = entries.find(name);
  if (earlier != entries.end() && earlier->second->folder) return host_reason(EISDIR);
  entries[name] = page;
  return {};
}

// The memory host builds no folder beside its folder: the pages go in one
// by one.
std::string FileFolder::open_build_for(const std::string&) { return "no build folders on this host"; }

std::string FileFolder::make_name(const std::string&) const { return "no build folders on this host"; }

void FileFolder::remove(const std::string&) const {}

FileFolder::Published FileFolder::publish(std::string&) { return Published::Taken; }

void FileFolder::discard() {
  Lock lock;
  state().close(file_);
  file_ = NativeFile();
}

void remove_stale_build_folders(const std::string&) {}

}  // namespace rivuvu::platform
