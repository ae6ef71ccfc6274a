// The portable part of the text writer: line ends, buffering, the space
// set aside for a large file, copies, and the order of commit, publish and
// discard, on the host's calls of host_file.h. The host part
// (text_file_<host>.cpp) makes replacement and scratch files and removes them.
#include "platform/text_writer.h"

#include <cstring>

#include "platform/fs.h"
#include "platform/host_file.h"

namespace rivuvu::platform {

TextWriter::~TextWriter() { discard(); }

bool TextWriter::open(const std::string& name, Mode mode, const WaitNotice& on_wait) {
  discard();
  mode_ = mode;
  failed_ = false;
  name_taken_ = false;
  used_ = 0;
  file_size_ = -1;
  reserved_ = 0;
  const auto host_path = find_host_name(name);
  if (!host_path) return false;
  host_target_ = *host_path;
  bool opened = false;
  if (mode == Mode::Append) {
    file_ = host::open_for_appending(host_target_);
    opened = file_.is_open();
  } else if (mode == Mode::Scratch) {
    opened = open_scratch(on_wait);
  } else {
    opened = open_replacement();
  }
  if (!opened) return false;
  // A new file's bytes are all this writer's, so its size is known.
  if (mode != Mode::Append) file_size_ = 0;
  buffer_.resize(host::kIoBlock);
  return true;
}

bool TextWriter::flush() {
  if (used_ == 0) return !failed_;
  // A large file has its space set aside a stride ahead of its writes.
  const int64_t grown = file_size_ + static_cast<int64_t>(used_);
  if (file_size_ >= WriteBack::kStride && grown > reserved_) {
    reserve_file_space(file_, reserved_, grown - reserved_ + WriteBack::kStride);
    reserved_ = grown + WriteBack::kStride;
  }
  if (!failed_ && !host::write_all(file_, std::string_view(buffer_.data(), used_))) failed_ = true;
  if (!failed_ && file_size_ >= 0) {
    file_size_ += static_cast<int64_t>(used_);
    // A scratch file is removed when done: storing it would be in vain.
    if (file_size_ >= WriteBack::kStride && mode_ != Mode::Scratch) {
      if (!write_back_) write_back_ = std::make_unique<WriteBack>(file_);
      write_back_->written(file_size_);
    }
  }
  used_ = 0;
  return !failed_;
}

bool TextWriter::append_file_bytes(const std::string& name) {
  const NativeFile in = host::open_for_reading(host_name(name), host::ReadableFile::AnyButFolder);
  if (!in.is_open()) return false;
  const bool ok = append_bytes_of(in);
  host::close_file(in);
  return ok;
}

bool TextWriter::append_scratch_bytes(const TextWriter& scratch) {
  // Read from the start through the handle the bytes were written with.
  if (!scratch.scratch_file_.is_open() || !host::seek_to(scratch.scratch_file_, 0)) return false;
  return append_bytes_of(scratch.scratch_file_);
}

bool TextWriter::leave_room(uint64_t bytes) {
  if (!file_.is_open() || file_size_ != 0 || used_ != 0) return false;
  if (!host::seek_to(file_, bytes)) {
    failed_ = true;
    return false;
  }
  file_size_ = static_cast<int64_t>(bytes);
  return true;
}

bool TextWriter::place_scratch_bytes(const TextWriter& scratch, uint64_t offset) {
  if (!scratch.scratch_file_.is_open() || !host::seek_to(scratch.scratch_file_, 0)) return false;
  if (!file_.is_open() || !flush()) {
    failed_ = true;
    return true;
  }
  // The buffer, empty now, carries the blocks.
  for (;;) {
    const int64_t n = host::read_some(scratch.scratch_file_, buffer_.data(), buffer_.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!host::write_all_at(file_, offset, std::string_view(buffer_.data(), static_cast<size_t>(n)))) {
      failed_ = true;
      return true;
    }
    offset += static_cast<uint64_t>(n);
    // Bytes past the end grow the file beyond what this writer counted.
    if (file_size_ >= 0 && offset > static_cast<uint64_t>(file_size_)) file_size_ = -1;
  }
}

bool TextWriter::append_written_bytes(TextWriter& from, uint64_t offset) {
  if (!from.file_.is_open() || !from.flush() || !host::seek_to(from.file_, offset)) return false;
  return append_bytes_of(from.file_);
}

bool TextWriter::append_bytes_of(NativeFile in) {
  bool ok = true;
  // What is buffered goes first; a failed write is for commit() to report.
  if (file_.is_open() && flush()) ok = copy_bytes(in);
  // The bytes copied are not counted: the file's size is no longer known.
  file_size_ = -1;
  if (!file_.is_open()) failed_ = true;
  return ok;
}

bool TextWriter::copy_bytes(NativeFile in) {
  if (host::copy_by_host(in, file_)) return true;
  std::vector<char> block(host::kIoBlock);
  for (;;) {
    const int64_t n = host::read_some(in, block.data(), block.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!host::write_all(file_, std::string_view(block.data(), static_cast<size_t>(n)))) {
      failed_ = true;
      return true;
    }
  }
}

bool TextWriter::finish() {
  if (!file_.is_open()) return false;
  bool ok = flush();
  write_back_.reset();
  if (mode_ == Mode::Scratch) {
    // Kept open, and locked, to be read back and then dropped.
    scratch_file_ = file_;
    file_ = {};
    if (!ok) discard();
    return ok;
  }
  if (ok && file_size_ >= 0 && reserved_ > file_size_) release_space_after(file_, file_size_);
  if (!host::close_file(file_)) ok = false;
  file_ = {};
  if (!ok) discard();
  return ok;
}

bool TextWriter::publish() {
  if (mode_ == Mode::Append || mode_ == Mode::Scratch) return true;
  if (host_temp_.empty()) return false;
  const bool ok = rename_temporary();
  if (!ok) remove_temporary();
  host_temp_.clear();
  release_lock();
  return ok;
}

void TextWriter::discard() {
  write_back_.reset();
  if (mode_ == Mode::Scratch && file_.is_open()) std::swap(file_, scratch_file_);
  if (scratch_file_.is_open()) {
    remove_scratch();
    scratch_file_ = {};
  }
  if (file_.is_open()) {
    host::close_file(file_);
    file_ = {};
  }
  if (!host_temp_.empty()) {
    remove_temporary();
    host_temp_.clear();
  }
  release_lock();
  if (folder_.is_open()) host::close_file(folder_);
  folder_ = {};
  used_ = 0;
}

void TextWriter::release_lock() {
  if (lock_file_.is_open()) host::close_file(lock_file_);
  lock_file_ = {};
}

void TextWriter::put(const char* data, size_t size) {
  // An empty view may have no bytes behind it, which memcpy must not get.
  if (size == 0) return;
  if (buffer_.size() - used_ >= size) {
    std::memcpy(buffer_.data() + used_, data, size);
    used_ += size;
    return;
  }
  while (size > 0) {
    if (used_ == buffer_.size() && !flush()) return;
    const size_t n = std::min(size, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
  }
}

void TextWriter::write_line_slowly(std::string_view text) {
  write(text);
  write('\n');
}

void TextWriter::write(std::string_view text) {
  if (!file_.is_open()) {
    failed_ = true;
    return;
  }
  put_line_ends(text, [this](std::string_view piece) { put(piece.data(), piece.size()); });
}

}  // namespace rivuvu::platform
