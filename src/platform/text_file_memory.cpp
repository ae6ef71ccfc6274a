// The memory host's part of the text writer: replacement and scratch files
// of the tree. A replaced file is written under a temporary name beside it
// and renamed over it on commit, as on the POSIX host; locks are not
// needed, as no other process shares the tree.
#include "platform/text_file.h"

#include <cstdio>

#include "platform/host_file.h"
#include "platform/memory_state.h"

namespace rivuvu::platform {
namespace {

using memory::Found;
using memory::Lock;
using memory::NodePtr;
using memory::state;

std::string leaf_of(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

std::string folder_prefix_of(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
}

// The one process of the memory host, in the POSIX host's temporary names.
constexpr std::string_view kProcessId = "1";

}  // namespace

bool TextWriter::open_replacement() {
  Lock lock;
  const Found target = state().find(host_target_);
  if (target.node && target.node->folder) return false;
  // ".LEAF.PID.XXXXXX" beside the destination, as the POSIX host names it.
  const std::string leaf = leaf_of(host_target_);
  for (uint64_t n = state().temporary_names++;; n = state().temporary_names++) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06llu", static_cast<unsigned long long>(n % 1000000));
    const std::string temp =
        folder_prefix_of(host_target_) + "." + leaf + "." + std::string(kProcessId) + "." + suffix;
    const Found found = state().find(temp);
    if (found.node) continue;
    const NodePtr node = state().create_file(found);
    if (!node) return false;
    host_temp_ = temp;
    file_ = state().open(node);
    return true;
  }
}

bool TextWriter::rename_temporary() {
  if (mode_ == Mode::New) return host::move_to_free_name(host_temp_, host_target_, name_taken_);
  Lock lock;
  return state().rename(host_temp_, host_target_) == 0;
}

void TextWriter::remove_temporary() {
  Lock lock;
  state().unlink(host_temp_);
}

// One process uses the tree: a scratch file is never waited for.
bool TextWriter::open_scratch(const WaitNotice&) {
  Lock lock;
  const Found found = state().find(host_target_);
  if (found.node && found.node->folder) return false;
  const NodePtr node = found.node ? found.node : state().create_file(found);
  if (!node) return false;
  node->bytes.clear();
  node->changed = ++state().clock;
  file_ = state().open(node);
  return true;
}

void TextWriter::remove_scratch() {
  Lock lock;
  // Removed only while the name still leads to it.
  const memory::OpenFile* f = state().file(scratch_file_);
  if (f && state().lookup(host_target_) == f->node) state().unlink(host_target_);
  state().close(scratch_file_);
}

// One process uses the tree: there is no other run to wait for.
PublishLock::PublishLock(const std::string&, const WaitNotice&) {}
PublishLock::~PublishLock() = default;

}  // namespace rivuvu::platform
