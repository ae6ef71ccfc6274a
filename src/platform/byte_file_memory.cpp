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

// Also runs for a reader that was not opened, or whose open() failed, so state().close() has to
// accept a closed handle.
ByteReader::~ByteReader() {
  Lock lock;
  state().close(file_);
}

std::string ByteReader::open(const std::string& host_path) {
  Lock lock;
  const memory::Found found = state().find(host_path);
  if (!found.node) return host_reason(found.error);
  if (found.node->folder) return "is a folder";
  // The earlier file is closed only once the new one is found, so a failed open() leaves the
  // reader on the file it had.
  state().close(file_);
  file_ = state().open(found.node);
  // A snapshot: size() keeps this value, while read_at() goes by the length the node has at the
  // time of the call.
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
  // Also keeps the subtraction below from wrapping around: past this line at least one byte is
  // left after `offset`.
  if (!f || f->node->folder || offset >= f->node->bytes.size()) return 0;
  // With 10 bytes in the file, an offset of 8 and a size of 4, n is 2.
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
  // The search starts at index 1 so that the leading slash of an absolute path yields no empty
  // parent. "a/b/c" makes "a" and "a/b" here, and the whole path after the loop.
  for (size_t slash = host_path.find('/', 1); slash != std::string::npos;
       slash = host_path.find('/', slash + 1)) {
    const int error = state().make_folder(host_path.substr(0, slash));
    if (error != 0 && error != EEXIST) return host_reason(error);
  }
  const int error = state().make_folder(host_path);
  if (error != 0 && error != EEXIST) return host_reason(error);
  // EEXIST is let through above even when the name belongs to a file, so the node itself decides.
  const memory::NodePtr node = state().lookup(host_path);
  if (!node) return host_reason(ENOENT);
  if (!node->folder) return "is not a folder";
  return {};
}

FileFolder::~FileFolder() { discard(); }

void FileFolder::close() {
  Lock lock;
  state().close(file_);
  state().close(site_);
  // Handles are reset after closing, so that a second close(), as when the destructor follows
  // publish(), does not pass on old ones.
  file_ = site_ = NativeFile();
  leaf_.clear();
  exists_ = false;
  entries_.clear();
}

std::string FileFolder::find(const std::string& dir) {
  discard();
  Lock lock;
  const memory::Found found = state().find(dir);
  if (!found.node) {
    // A missing folder is a success only for ENOENT with found.folder set. leaf_ then holds the
    // whole path, not its last part, because write_in_place() gives it to make_directory(). No
    // folder is made yet.
    if (found.error != ENOENT || !found.folder) return host_reason(found.error);
    leaf_ = dir;
    return {};
  }
  if (!found.node->folder) return "is not a folder";
  site_ = state().open(found.node);
  exists_ = true;
  for (const auto& [name, node] : found.node->entries)
    entries_.push_back({name, node->folder ? FolderEntry::Kind::Folder : FolderEntry::Kind::File, true});
  return {};
}

std::string FileFolder::find_again() {
  const std::string dir = leaf_;
  // The second look happens in a separate object, so a failure changes nothing here. After the
  // swaps its destructor closes the old site_ handle.
  FileFolder again;
  if (std::string why = again.find(dir); !why.empty()) return why;
  std::swap(site_, again.site_);
  std::swap(exists_, again.exists_);
  std::swap(entries_, again.entries_);
  return {};
}

std::string FileFolder::look() { return {}; }

std::optional<std::string> FileFolder::read_entry(const std::string& name, size_t most) const {
  Lock lock;
  const memory::OpenFile* folder = state().file(site_);
  if (!folder) return std::nullopt;
  const auto entry = folder->node->entries.find(name);
  // The limit is inclusive and is checked before the bytes are copied.
  if (entry == folder->node->entries.end() || entry->second->folder || entry->second->bytes.size() > most)
    return std::nullopt;
  return entry->second->bytes;
}

// The memory host keeps no folder's files beside it: no killed export can
// leave any.
std::vector<std::string> FileFolder::remove_stale_builds(const std::function<bool(std::string_view)>&) const {
  return {};
}

// The memory host builds no folder beside its folder: the pages go in one
// by one.
std::string FileFolder::build() { return "no build folders on this host"; }

std::string FileFolder::write_in_place() {
  Lock lock;
  if (!exists_) {
    // make_directory() takes the Lock again while it is held here, so the Lock must allow nesting
    // on one thread.
    if (const std::string why = make_directory(leaf_); !why.empty()) return why;
    const memory::Found found = state().find(leaf_);
    if (!found.node) return host_reason(found.error);
    site_ = state().open(found.node);
    exists_ = true;
  }
  state().close(file_);
  // A handle of its own, since close() closes file_ and site_ separately.
  file_ = state().duplicate(site_);
  return {};
}

std::string FileFolder::write_whole(const std::string& name, std::string_view bytes) const {
  Lock lock;
  memory::OpenFile* folder = state().file(file_);
  if (!folder) return host_reason(EBADF);
  // Whole before it has a name, as on the POSIX host.
  memory::NodePtr page = state().make_node(false);
  // A store that falls short returns before the folder is touched, so an earlier page of that name
  // stays as it was.
  if (state().store(*page, 0, bytes.data(), bytes.size()) != bytes.size()) return host_reason(ENOSPC);
  auto& entries = folder->node->entries;
  auto earlier = entries.find(name);
  if (earlier != entries.end() && earlier->second->folder) return host_reason(EISDIR);
  entries[name] = page;
  return {};
}

std::string FileFolder::create(const std::string& name, FolderFile& file) const {
  file.folder_ = this;
  file.name_ = name;
  file.bytes_.clear();
  file.named_ = false;
  // The handle only marks the file as open for write() and commit(). A folder that is not open for
  // writing shows up at commit(), as EBADF.
  file.file_ = NativeFile::from_raw(0);  // open: the bytes wait in memory
  return {};
}

FolderFile::~FolderFile() = default;

std::string FolderFile::write(std::string_view bytes) {
  if (!file_.is_open()) return host_reason(EBADF);
  bytes_ += bytes;
  return {};
}

std::string FolderFile::commit() {
  if (!file_.is_open()) return host_reason(EBADF);
  // Reset before the write, so a second commit() fails with EBADF even when the first one did not
  // succeed.
  file_ = NativeFile();
  return folder_->write_whole(name_, bytes_);
}

std::string FileFolder::make_name(const std::string&) const { return "no build folders on this host"; }

void FileFolder::remove(const std::string& name) const {
  Lock lock;
  if (memory::OpenFile* folder = state().file(file_)) {
    const auto entry = folder->node->entries.find(name);
    if (entry != folder->node->entries.end() && !entry->second->folder) folder->node->entries.erase(entry);
  }
}

FileFolder::Published FileFolder::publish(const std::vector<std::string>&, const std::vector<std::string>& earlier,
                                          std::string& why, std::string&) {
  if (!file_.is_open()) {
    why = host_reason(EBADF);
    return Published::Failed;
  }
  // The names go after the new pages are written, so `earlier` must not list a page of the new
  // site. remove() works through file_, hence close() comes last.
  for (const std::string& name : earlier) remove(name);
  close();
  return Published::Yes;
}

// Pages written in place stay, even when publish() was not called.
void FileFolder::discard() { close(); }

}  // namespace rivuvu::platform
