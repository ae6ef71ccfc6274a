#include "card/line_reader.h"

#include <algorithm>
#include <cstring>

namespace rivuvu::card {
namespace {

constexpr size_t kReadBlock = size_t{1} << 18;
constexpr char kCtrlZ = 0x1A;

}  // namespace

std::string LineReader::open(const std::string& host_path) {
  next_ = end_ = 0;
  buffer_offset_ = line_number_ = 0;
  at_end_ = false;
  std::string why = file_.open(host_path);
  // A small file gets a buffer of its size: the buffer grows should the
  // file grow meanwhile.
  buffer_.assign(static_cast<size_t>(std::min<uint64_t>(kReadBlock, file_.size() + 1)) + kLineSlack, 0);
  return why;
}

void LineReader::seek(uint64_t offset, uint64_t line_number) {
  file_.seek(offset);
  next_ = end_ = 0;
  buffer_offset_ = offset;
  line_number_ = line_number - 1;
  at_end_ = false;
}

bool LineReader::fill() {
  if (at_end_) return false;
  // Keep the unread bytes at the front; grow only for a line longer than
  // the whole buffer.
  if (next_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + next_, end_ - next_);
    buffer_offset_ += next_;
    end_ -= next_;
    next_ = 0;
  }
  if (end_ + kLineSlack == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  const size_t n = file_.read(buffer_.data() + end_, buffer_.size() - kLineSlack - end_);
  if (n == 0) {
    at_end_ = true;
    return false;
  }
  // A Ctrl-Z ends the file: what follows it is never read.
  if (const void* z = std::memchr(buffer_.data() + end_, kCtrlZ, n)) {
    end_ = static_cast<size_t>(static_cast<const char*>(z) - buffer_.data());
    at_end_ = true;
    return true;
  }
  end_ += n;
  return true;
}

char* LineBlock::grow(size_t count) {
  if (size_ + count > capacity_) {
    const size_t capacity = std::max(size_ + count, capacity_ * 2);
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }
  char* room = bytes_.get() + size_;
  size_ += count;
  return room;
}

bool LineReader::take_lines(LineBlock& bytes, size_t least) {
  const size_t before = bytes.size();
  const uint64_t file_offset = buffer_offset_ + next_;
  // What is buffered comes first; then the file's bytes are read straight
  // into the block, not copied through the buffer.
  bytes.append(buffer_.data() + next_, end_ - next_);
  next_ = end_ = 0;
  for (;;) {
    if (bytes.size() - before >= least) {
      const std::string_view taken(bytes.data() + before, bytes.size() - before);
      const size_t lf = taken.rfind('\n');
      if (lf != std::string_view::npos && lf + 1 >= least) {
        // The part of a line after the last line feed waits in the buffer.
        const size_t rest = taken.size() - (lf + 1);
        if (buffer_.size() < rest + kLineSlack) buffer_.resize(rest + kLineSlack);
        std::memcpy(buffer_.data(), taken.data() + lf + 1, rest);
        end_ = rest;
        bytes.cut(before + lf + 1);
        buffer_offset_ = file_offset + lf + 1;
        return true;
      }
    }
    if (at_end_) break;
    const size_t old = bytes.size();
    char* room = bytes.grow(kReadBlock);
    const size_t n = file_.read(room, kReadBlock);
    bytes.cut(old + n);
    if (n == 0) {
      at_end_ = true;
      break;
    }
    // A Ctrl-Z ends the file: what follows it is never read.
    if (const void* z = std::memchr(room, kCtrlZ, n)) {
      bytes.cut(old + static_cast<size_t>(static_cast<const char*>(z) - room));
      at_end_ = true;
    }
  }
  // The end of the file: its last line may have no line end.
  buffer_offset_ = file_offset + (bytes.size() - before);
  return bytes.size() > before;
}

bool LineReader::next(RawLine& line) {
  size_t scanned = 0;  // bytes after next_ known to hold no line feed
  const char* lf = nullptr;
  for (;;) {
    lf = static_cast<const char*>(
        std::memchr(buffer_.data() + next_ + scanned, '\n', end_ - next_ - scanned));
    if (lf) break;
    scanned = end_ - next_;
    if (!fill()) break;
  }
  const char* start = buffer_.data() + next_;
  size_t length;
  if (lf) {
    length = static_cast<size_t>(lf - start);
    line.end = LineEnd::Lf;
    if (length > 0 && start[length - 1] == '\r') {
      --length;
      line.end = LineEnd::CrLf;
    }
  } else {
    length = end_ - next_;
    if (length == 0) return false;
    line.end = LineEnd::None;
  }
  line.text = std::string_view(start, length);
  line.number = ++line_number_;
  line.offset = buffer_offset_ + next_;
  next_ += lf ? static_cast<size_t>(lf - start) + 1 : length;
  return true;
}

}  // namespace rivuvu::card
