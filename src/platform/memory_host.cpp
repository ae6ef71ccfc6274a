// The memory host's state and the calls of memory_host.h.
#include "platform/memory_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/memory_state.h"

namespace rivuvu::platform::memory {
namespace {

// The first handle given out: no open file is ever the closed value, and
// the numbers stay clear of the standard streams for anyone who prints them.
constexpr intptr_t kFirstHandle = 3;

}  // namespace

// The counters are set before make_node() draws on them, so the new root has id 1 and change 1
// after every reset. The mutex is left alone, since the caller may hold it. The constructor runs
// this too, so a fresh state starts with the same values.
void State::reset() {
  // Everything is given back, not only emptied, so that a fuzz target that
  // resets after each input holds no memory from one input to the next.
  open_files = {};
  next_handle = kFirstHandle;
  next_id = 1;
  clock = 0;
  temporary_names = 0;
  root = make_node(true);
  cwd = root.get();
  space.reset();
  err_text = {};
  out_text = {};
  terminal = false;
  keys = {};
  next_key = 0;
  shell_commands = {};
  tool = nullptr;
}

NodePtr State::make_node(bool folder) {
  auto node = std::make_shared<Node>();
  node->folder = folder;
  node->id = next_id++;
  node->changed = ++clock;
  return node;
}

// `here` stays one step behind `last` and moves into it only when another component follows, so at
// the end it is the folder that holds the entry. "/a/b" ends with `here` at a and `last` at b;
// "/a/b/.." goes into b, back up to a, and leaves `last` empty.
Found State::find(const std::string& host) const {
  Found found;
  if (host.empty()) {
    found.error = ENOENT;
    return found;
  }
  Node* here = host[0] == '/' ? root.get() : cwd;
  NodePtr last;  // the entry of `here` that the last component named
  std::string_view last_name;
  std::string_view rest = host;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Tested before empty and "." components are skipped, so "f/." fails for a file f just as
    // "f/x" does.
    if (last && !last->folder) {
      found.error = ENOTDIR;
      return found;
    }
    if (part.empty() || part == ".") continue;
    if (last) here = last.get();
    if (part == "..") {
      if (here->parent) here = here->parent;
      last.reset();
      continue;
    }
    auto entry = here->entries.find(part);
    if (entry == here->entries.end()) {
      // Missing: the name of a new entry when nothing but separators follow.
      if (rest.find_first_not_of('/') == std::string_view::npos) {
        // A folder without a node tells callers that the name is free to be made. If /a is
        // missing, "/a/b" leaves the folder null, so no entry can be made below a missing parent.
        found.folder = here;
        found.leaf = std::string(part);
      }
      found.error = ENOENT;
      return found;
    }
    last = entry->second;
    last_name = part;
  }
  // After ".." only the raw `here` is left, so the shared pointer is fetched from the parent's
  // entries by name. That lookup relies on folders never being renamed or removed.
  if (last) {
    found.node = std::move(last);
    found.folder = here;
    found.leaf = std::string(last_name);
  } else {
    // No component, or ".." last: the path names the folder reached.
    found.node = here == root.get() ? root : here->parent->entries.at(here->name);
    found.folder = here->parent;
    found.leaf = here->name;
  }
  // A trailing separator names a folder only.
  if (host.back() == '/' && !found.node->folder) {
    found.node.reset();
    found.folder = nullptr;
    found.error = ENOTDIR;
  }
  return found;
}

NodePtr State::create_file(const Found& found) {
  // The root has neither folder nor leaf, so it is refused here too. A caller must first see that
  // the name is free, as the assignment below would replace an existing entry.
  if (!found.folder || found.leaf.empty()) return nullptr;
  NodePtr node = make_node(false);
  found.folder->entries[found.leaf] = node;
  found.folder->changed = ++clock;
  return node;
}

int State::make_folder(const std::string& host) {
  const Found found = find(host);
  if (found.node) return EEXIST;
  if (!found.folder) return found.error;
  NodePtr folder = make_node(true);
  folder->parent = found.folder;
  folder->name = found.leaf;
  found.folder->entries[found.leaf] = std::move(folder);
  return 0;
}

int State::rename(const std::string& from, const std::string& to) {
  const Found source = find(from), target = find(to);
  // Only the root is found without a holding folder; it cannot be moved, hence EBUSY.
  if (!source.node || !source.folder) return source.error ? source.error : EBUSY;
  if (!target.folder) return target.error;
  // Without this return, renaming a file to itself would store the entry and then erase it, losing
  // the file.
  if (target.node == source.node) return 0;
  if (target.node && target.node->folder) return EISDIR;
  // Folders stay put because `cwd` and each child's `parent` are raw pointers, and a folder's
  // `name` must match its key in the parent.
  if (source.node->folder) return ENOTDIR;
  target.folder->entries[target.leaf] = source.node;
  source.folder->entries.erase(source.leaf);
  return 0;
}

bool State::unlink(const std::string& host) {
  const Found found = find(host);
  if (!found.node || found.node->folder || !found.folder) return false;
  // Only the name goes: an open file shares ownership of the node, so its bytes stay readable and
  // writable through the handle.
  found.folder->entries.erase(found.leaf);
  return true;
}

NativeFile State::open(NodePtr node, bool append) {
  // Numbers only go up until a reset, so a stale handle does not come to mean a later file.
  const intptr_t handle = next_handle++;
  open_files[handle] = std::make_shared<OpenFile>(OpenFile{std::move(node), 0, append});
  return NativeFile::from_raw(handle);
}

NativeFile State::duplicate(NativeFile handle) {
  auto it = open_files.find(handle.raw());
  if (it == open_files.end()) return {};
  const intptr_t copy = next_handle++;
  open_files[copy] = it->second;
  return NativeFile::from_raw(copy);
}

OpenFile* State::file(NativeFile handle) {
  auto it = open_files.find(handle.raw());
  return it == open_files.end() ? nullptr : it->second.get();
}

void State::close(NativeFile handle) { open_files.erase(handle.raw()); }

size_t State::read(NativeFile handle, char* into, size_t size) {
  OpenFile* f = file(handle);
  // The offset can lie beyond the end when put_file() has shortened an open file; the test also
  // keeps the subtraction below from wrapping.
  if (!f || f->node->folder || f->offset >= f->node->bytes.size()) return 0;
  const size_t n = std::min<uint64_t>(size, f->node->bytes.size() - f->offset);
  std::memcpy(into, f->node->bytes.data() + f->offset, n);
  f->offset += n;
  return n;
}

bool State::write(NativeFile handle, const char* data, size_t size) {
  OpenFile* f = file(handle);
  if (!f || f->node->folder) return false;
  // The end is looked up at every write, as another handle may have lengthened the file since.
  if (f->append) f->offset = f->node->bytes.size();
  const size_t stored = store(*f->node, f->offset, data, size);
  f->offset += stored;
  return stored == size;
}

size_t State::store(Node& node, uint64_t offset, const char* data, size_t size) {
  size_t n = size;
  // With 10 bytes of space, a write of 6 leaves 4; a second write of 6 stores 4, leaves 0, and
  // write() returns false.
  if (space) n = static_cast<size_t>(std::min<uint64_t>(size, *space));
  if (n > 0) {
    // An offset past the end leaves a gap, which resize() fills with zero bytes.
    if (node.bytes.size() < offset + n) node.bytes.resize(offset + n);
    std::memcpy(node.bytes.data() + offset, data, n);
    node.changed = ++clock;
    if (space) *space -= n;
  }
  return n;
}

bool State::enter(const Found& found) {
  if (!found.node || !found.node->folder) return false;
  cwd = found.node.get();
  return true;
}

std::string State::cwd_path() const {
  std::string path;
  for (const Node* folder = cwd; folder->parent; folder = folder->parent) path.insert(0, "/" + folder->name);
  return path.empty() ? "/" : path;
}

FileStamp State::stamp(const Node& node) const {
  FileStamp s;
  s.device = 1;
  s.inode = node.id;
  s.size = node.bytes.size();
  // A count of changes, not a time: two changes in quick succession still give different stamps.
  s.mtime_ns = node.changed;
  return s;
}

// Built on first use, which Lock relies on to reach the mutex.
State& state() {
  static State the_state;
  return the_state;
}

}  // namespace rivuvu::platform::memory

namespace rivuvu::platform::memory_host {

using memory::Lock;
using memory::state;

void reset() {
  Lock lock;
  state().reset();
}

bool put_folder(const std::string& path) {
  Lock lock;
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const int error = state().make_folder(path.substr(0, slash));
    if (error != 0 && error != EEXIST) return false;
  }
  const int error = state().make_folder(path);
  // make_folder() gives EEXIST for a file as well, so the result is checked to be a folder.
  return (error == 0 || error == EEXIST) && is_folder(path);
}

bool put_file(const std::string& path, std::string_view bytes) {
  Lock lock;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !put_folder(path.substr(0, slash))) return false;
  memory::Found found = state().find(path);
  if (found.node && found.node->folder) return false;
  // An existing node is kept, so its id stays and open handles see the new bytes. The write limit
  // is not charged.
  memory::NodePtr node = found.node ? found.node : state().create_file(found);
  if (!node) return false;
  node->bytes.assign(bytes);
  node->changed = ++state().clock;
  return true;
}

std::optional<std::string> file_bytes(const std::string& path) {
  Lock lock;
  memory::NodePtr node = state().lookup(path);
  if (!node || node->folder) return std::nullopt;
  return node->bytes;
}

bool is_folder(const std::string& path) {
  Lock lock;
  memory::NodePtr node = state().lookup(path);
  return node && node->folder;
}

std::vector<std::string> list_folder(const std::string& path) {
  Lock lock;
  std::vector<std::string> names;
  memory::NodePtr node = state().lookup(path);
  if (!node || !node->folder) return names;
  for (const auto& entry : node->entries) names.push_back(entry.first);
  return names;  // a std::map holds them sorted
}

bool set_current_directory(const std::string& path) {
  Lock lock;
  return state().enter(state().find(path));
}

std::string standard_error() {
  Lock lock;
  return state().err_text;
}

std::string standard_output() {
  Lock lock;
  return state().out_text;
}

void set_terminal(bool terminal) {
  Lock lock;
  state().terminal = terminal;
}

void queue_keys(std::string_view keys) {
  Lock lock;
  state().keys.append(keys);
}

std::vector<std::string> shell_commands() {
  Lock lock;
  return state().shell_commands;
}

void on_shell_command(std::function<void(const std::string& command)> tool) {
  Lock lock;
  state().tool = std::move(tool);
}

void fail_writes_after(uint64_t bytes) {
  Lock lock;
  state().space = bytes;
}

}  // namespace rivuvu::platform::memory_host
