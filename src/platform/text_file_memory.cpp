// The memory host's part of the text reader and writer: blocks read from
// and stored into files of the tree. A replaced file is written under a
// temporary name beside it and renamed over it on commit, as on the POSIX
// host; locks are not needed, as no other process shares the tree.
#include "platform/text_file.h"

#include <cstdio>
#include <cstring>

#include "platform/fs.h"
#include "platform/memory_state.h"

namespace rivuvu::platform {
namespace {

using memory::Found;
using memory::Lock;
using memory::NodePtr;
using memory::state;

// Block size of the reads and writes: smaller than the POSIX host's, so
// that the tests and the fuzz targets cross the ends of blocks often.
constexpr size_t kIoBlock = 1 << 12;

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

// A file that the name leads to and that may be read as text.
NativeFile open_text_file(const std::string& name) {
  auto host = find_host_name(name);
  if (!host) return {};
  Lock lock;
  const NodePtr node = state().lookup(*host);
  if (!node || node->folder) return {};
  return state().open(node);
}

}  // namespace

bool TextReader::open(const std::string& name) {
  close();
  const NativeFile file = open_text_file(name);
  return file.is_open() && adopt(file);
}

// Every file of the memory host is a regular file of the user's own.
bool TextReader::open_regular(const std::string& name) { return open(name); }
bool TextReader::open_own(const std::string& name) { return open(name); }

FileStamp TextReader::current_stamp() const {
  Lock lock;
  const memory::OpenFile* f = state().file(file_);
  return f ? state().stamp(*f->node) : FileStamp{};
}

bool TextReader::adopt(NativeFile file) {
  {
    Lock lock;
    const memory::OpenFile* f = state().file(file);
    if (!f) return false;
    stamp_ = state().stamp(*f->node);
  }
  file_ = file;
  at_end_ = stopped_ = failed_ = false;
  file_offset_ = 0;
  size_buffer(kIoBlock + kLineBuffer);
  next_ = end_ = 0;
  return true;
}

bool TextReader::open_shared(NativeFile file) {
  close();
  Lock lock;
  const NativeFile own = state().duplicate(file);
  memory::OpenFile* f = state().file(own);
  if (!f || f->node->folder) {
    state().close(own);
    return false;
  }
  f->offset = 0;
  return adopt(own);
}

void TextReader::close() {
  if (file_.is_open()) {
    Lock lock;
    state().close(file_);
  }
  file_ = {};
}

bool TextReader::refill(size_t& kept_start, size_t& kept_end) {
  if (at_end_ || !file_.is_open()) return false;
  const size_t kept = kept_end - kept_start;
  if (buffer_.size() < kept + kIoBlock + kLineSlack) size_buffer(kept + kIoBlock);
  const size_t room = buffer_.size() - kLineSlack;
  if (kept > 0 && kept_start > 0) std::memmove(buffer_.data(), buffer_.data() + kept_start, kept);
  kept_start = 0;
  kept_end = kept;
  next_ = end_ = kept;
  size_t n;
  {
    Lock lock;
    n = state().read(file_, buffer_.data() + kept, room - kept);
  }
  if (n == 0) {
    at_end_ = true;
    return false;
  }
  end_ = kept + n;
  file_offset_ += n;
  map_special_bytes(kept, end_);
  return true;
}

bool TextReader::seek(uint64_t raw_position) {
  if (!file_.is_open()) return false;
  {
    Lock lock;
    memory::OpenFile* f = state().file(file_);
    if (!f) return false;
    f->offset = raw_position;
  }
  file_offset_ = raw_position;
  next_ = end_ = 0;
  at_end_ = stopped_ = false;
  return true;
}

TextWriter::~TextWriter() { discard(); }

bool TextWriter::open(const std::string& name, Mode mode) {
  discard();
  mode_ = mode;
  failed_ = false;
  used_ = 0;
  file_size_ = -1;
  reserved_ = 0;
  auto host = find_host_name(name);
  if (!host) return false;
  host_target_ = *host;
  bool opened = false;
  if (mode == Mode::Append) {
    Lock lock;
    const Found found = state().find(host_target_);
    if (found.node && found.node->folder) return false;
    const NodePtr node = found.node ? found.node : state().create_file(found);
    if (node) file_ = state().open(node, true);
    opened = file_.is_open();
  } else if (mode == Mode::Scratch) {
    opened = open_scratch();
  } else {
    opened = open_replacement();
  }
  if (!opened) return false;
  buffer_.resize(kIoBlock);
  return true;
}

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
    file_size_ = 0;
    return true;
  }
}

bool TextWriter::open_scratch() {
  Lock lock;
  const Found found = state().find(host_target_);
  if (found.node && found.node->folder) return false;
  const NodePtr node = found.node ? found.node : state().create_file(found);
  if (!node) return false;
  node->bytes.clear();
  node->changed = ++state().clock;
  file_ = state().open(node);
  file_size_ = 0;
  return true;
}

bool TextWriter::flush() {
  if (used_ == 0) return !failed_;
  if (!failed_) {
    Lock lock;
    if (!state().write(file_, buffer_.data(), used_)) failed_ = true;
  }
  if (!failed_ && file_size_ >= 0) file_size_ += static_cast<int64_t>(used_);
  used_ = 0;
  return !failed_;
}

bool TextWriter::append_file_bytes(const std::string& name) {
  NativeFile in;
  {
    const std::string host = host_name(name);
    Lock lock;
    const NodePtr node = state().lookup(host);
    if (!node || node->folder) return false;
    in = state().open(node);
  }
  bool ok = true;
  if (file_.is_open() && flush()) ok = copy_bytes(in);
  file_size_ = -1;
  if (!file_.is_open()) failed_ = true;
  Lock lock;
  state().close(in);
  return ok;
}

bool TextWriter::append_scratch_bytes(const TextWriter& scratch) {
  if (!scratch.scratch_file_.is_open()) return false;
  {
    Lock lock;
    memory::OpenFile* f = state().file(scratch.scratch_file_);
    if (!f) return false;
    f->offset = 0;
  }
  bool ok = true;
  if (file_.is_open() && flush()) ok = copy_bytes(scratch.scratch_file_);
  file_size_ = -1;
  if (!file_.is_open()) failed_ = true;
  return ok;
}

bool TextWriter::copy_bytes(NativeFile from) {
  Lock lock;
  memory::OpenFile* in = state().file(from);
  if (!in) return false;
  // A copy of the bytes, as the file may be the one written to.
  const std::string bytes =
      in->offset < in->node->bytes.size() ? in->node->bytes.substr(in->offset) : std::string();
  in->offset += bytes.size();
  if (!state().write(file_, bytes.data(), bytes.size())) failed_ = true;
  return true;
}

bool TextWriter::finish() {
  if (!file_.is_open()) return false;
  bool ok = flush();
  write_back_.reset();
  if (mode_ == Mode::Scratch) {
    scratch_file_ = file_;
    file_ = {};
    if (!ok) discard();
    return ok;
  }
  {
    Lock lock;
    state().close(file_);
  }
  file_ = {};
  if (!ok) discard();
  return ok;
}

bool TextWriter::publish() {
  if (mode_ == Mode::Append || mode_ == Mode::Scratch) return true;
  if (host_temp_.empty()) return false;
  Lock lock;
  const bool ok = state().rename(host_temp_, host_target_) == 0;
  if (!ok) state().unlink(host_temp_);
  host_temp_.clear();
  return ok;
}

void TextWriter::discard() {
  write_back_.reset();
  if (mode_ == Mode::Scratch && file_.is_open()) std::swap(file_, scratch_file_);
  Lock lock;
  if (scratch_file_.is_open()) {
    // Removed only while the name still leads to it.
    const memory::OpenFile* f = state().file(scratch_file_);
    if (f && state().lookup(host_target_) == f->node) state().unlink(host_target_);
    state().close(scratch_file_);
    scratch_file_ = {};
  }
  if (file_.is_open()) {
    state().close(file_);
    file_ = {};
  }
  if (!host_temp_.empty()) {
    state().unlink(host_temp_);
    host_temp_.clear();
  }
  used_ = 0;
}

void TextWriter::release_lock() {}

// One process uses the tree: there is no other run to wait for.
PublishLock::PublishLock(const std::string&) {}
PublishLock::~PublishLock() = default;

}  // namespace rivuvu::platform
