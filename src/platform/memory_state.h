// The memory host's state, shared by its files (*_memory.cpp): a tree of
// folders and files, the open files, the console's streams, the key queue
// and the shell's record. Callers hold the lock (`Lock lock;`) while they use
// it, as the program reads and writes files on several threads; the lock
// may be taken again by the same thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_stamp.h"
#include "platform/native_file.h"

namespace rivuvu::platform::memory {

struct Node {
  bool folder = false;
  std::string bytes;  // a file's
  // A folder's entries, and where it stands: a folder is never removed nor
  // renamed, so its parent and name stay as they were made.
  std::map<std::string, std::shared_ptr<Node>, std::less<>> entries;
  Node* parent = nullptr;  // none for the root
  std::string name;
  uint64_t id = 0;
  int64_t changed = 0;  // the state's clock at the last change of the bytes
};
using NodePtr = std::shared_ptr<Node>;

// Where a host path leads, walked component by component as the POSIX host
// does (".." is the parent of the folder reached so far).
struct Found {
  NodePtr node;            // what the path names; null when nothing
  Node* folder = nullptr;  // the folder that holds (or would hold) it
  std::string leaf;        // its name in that folder
  int error = 0;           // why node is null: ENOENT or ENOTDIR
};

// An open file as handles share it: a handle's copy reads and moves the
// same offset, as a duplicated descriptor does on POSIX.
struct OpenFile {
  NodePtr node;
  uint64_t offset = 0;
  bool append = false;
};

struct State {
  std::recursive_mutex mutex;
  NodePtr root;
  Node* cwd = nullptr;  // the current directory
  std::unordered_map<intptr_t, std::shared_ptr<OpenFile>> open_files;
  intptr_t next_handle = 0;
  uint64_t next_id = 0;
  int64_t clock = 0;
  uint64_t temporary_names = 0;
  std::optional<uint64_t> space;  // bytes that writes may still store
  std::string err_text, out_text;
  bool terminal = false;
  std::string keys;
  size_t next_key = 0;
  std::vector<std::string> shell_commands;
  std::function<void(const std::string&)> tool;

  State() { reset(); }
  void reset();

  NodePtr make_node(bool folder);
  Found find(const std::string& host) const;
  NodePtr lookup(const std::string& host) const { return find(host).node; }
  // A new empty file linked in where `found` says; null when no folder
  // holds it.
  NodePtr create_file(const Found& found);
  // An errno value, 0 on success.
  int make_folder(const std::string& host);
  int rename(const std::string& from, const std::string& to);
  bool unlink(const std::string& host);

  NativeFile open(NodePtr node, bool append = false);
  // Another handle of the same open file; closed when `handle` is not open.
  NativeFile duplicate(NativeFile handle);
  OpenFile* file(NativeFile handle);
  void close(NativeFile handle);
  // Bytes from the open file's offset, which moves past them.
  size_t read(NativeFile handle, char* into, size_t size);
  // Stores the bytes at the open file's offset (its end when appending);
  // false when the space ran out (what fits is stored) or it is not open.
  bool write(NativeFile handle, const char* data, size_t size);
  // The same at a position of a node; the bytes stored.
  size_t store(Node& node, uint64_t offset, const char* data, size_t size);
  // Makes the folder found the current directory; false for anything else.
  bool enter(const Found& found);
  // The current directory's absolute path.
  std::string cwd_path() const;
  FileStamp stamp(const Node& node) const;
};

// The one state of the process.
State& state();

class Lock {
 public:
  Lock() : guard_(state().mutex) {}

 private:
  std::lock_guard<std::recursive_mutex> guard_;
};

}  // namespace rivuvu::platform::memory
