#include "platform/text_decoding.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/byte_scan.h"
#include "platform/host_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rivuvu::platform {
namespace {

constexpr size_t kBlockBytes = kDecodingBlockBytes;
// Threads that transcode ahead of the reader, and the blocks they fill: one
// being given out, one waiting, one being made by each thread.
constexpr size_t kTranscodingThreads = 3;
constexpr size_t kBlocksOnThreads = kTranscodingThreads + 3;
// Bytes that a character unfinished at the end of a block carries into the
// next one, at most.
constexpr size_t kMostCarried = 3;

uint64_t line_feeds_in(std::string_view text) { return count_byte(text.data(), text.size(), '\n'); }

// How long the reader looks again and again for the next block before it
// sleeps: waking a sleeping thread can take longer than a block does. The
// threads that transcode look only briefly for a free block: the blocks they
// have made keep the reader going meanwhile.
constexpr auto kReaderSpinTime = std::chrono::microseconds(200);
constexpr auto kThreadSpinTime = std::chrono::microseconds(20);

// Waits until `ready()`, or until `stopping`; `count` changes whenever
// either may have come. Looks again and again for `spin` first. True when
// ready.
template <class Ready>
bool wait_until(ChangeCount& count, const std::atomic<bool>& stopping, std::chrono::microseconds spin, Ready ready) {
  const auto spin_end = std::chrono::steady_clock::now() + spin;
  for (unsigned round = 0;; ++round) {
    const uint32_t seen = count.now();
    if (ready()) return true;
    if (stopping.load()) return false;
    if (round % 64 != 0 || std::chrono::steady_clock::now() < spin_end) {
#if defined(__SSE2__)
      _mm_pause();
#endif
      continue;
    }
    count.sleep_while(seen);
  }
}

}  // namespace

struct TextDecoding::Block {
  enum class State { Free, Filling, Ready };

  explicit Block(const TextCodeRow& row)
      : in(std::make_unique_for_overwrite<char[]>(kMostCarried + kBlockBytes)),
        out(std::make_unique_for_overwrite<char[]>(row.room_for(kMostCarried + kBlockBytes))) {}

  std::unique_ptr<char[]> in, out;
  // Who has the block: a thread from Free to Ready, the reader from Ready
  // to Free.
  std::atomic<State> state{State::Free};
  size_t text_start = 0, text_end = 0;  // the text of `in`
  size_t out_size = 0, given = 0;
  uint64_t substitutions = 0, line_feeds_before = 0;
  bool last = false;    // the text ends with this block
  bool failed = false;  // a read failed: the block holds nothing
};

TextDecoding::TextDecoding(const TextCodeRow& row, NativeFile file, Ahead ahead) : row_(row), file_(file) {
  const size_t blocks = ahead == Ahead::OnThreads ? kBlocksOnThreads : 1;
  for (size_t i = 0; i < blocks; ++i) blocks_.push_back(std::make_unique<Block>(row));
  carried_.reserve(kMostCarried);
  if (ahead == Ahead::InReads) return;
  for (size_t i = 0; i < kTranscodingThreads; ++i)
    if (crew_.try_start([this] { transcode_ahead(); })) on_threads_ = true;
  // Without a thread the reads fill one block at a time.
  if (!on_threads_) blocks_.resize(1);
}

TextDecoding::~TextDecoding() = default;

void TextDecoding::stop() {
  stopping_.store(true);
  readied_.count();
  freed_.count();
}

void TextDecoding::transcode_ahead() {
  for (;;) {
    Block* block = nullptr;
    {
      const std::lock_guard<std::mutex> lock(reading_);
      if (last_read_) return;
      block = &slot(next_fill_);
      const auto free = [&] { return block->state.load() == Block::State::Free; };
      if (!wait_until(freed_, stopping_, kThreadSpinTime, free)) return;
      ++next_fill_;
      block->state.store(Block::State::Filling);
      fill(*block);
    }
    transcode(*block);
    block->state.store(Block::State::Ready);
    readied_.count();
  }
}

void TextDecoding::fill(Block& block) {
  const size_t carried = carried_.size();
  std::memcpy(block.in.get(), carried_.data(), carried);
  carried_.clear();
  block.text_start = block.out_size = block.given = 0;
  block.substitutions = block.line_feeds_before = 0;
  block.failed = false;
  const bool first = !began_;
  began_ = true;
  const int64_t got = host::read_fully(file_, block.in.get() + carried, kBlockBytes);
  if (got < 0) {
    block.failed = block.last = last_read_ = true;
    return;
  }
  const char* read = block.in.get() + carried;
  const void* stop = std::memchr(read, kDosEndOfFile, static_cast<size_t>(got));
  block.last = stop != nullptr || static_cast<size_t>(got) < kBlockBytes;
  block.text_end = stop ? static_cast<size_t>(static_cast<const char*>(stop) - block.in.get())
                        : carried + static_cast<size_t>(got);
  if (block.last) {
    last_read_ = true;
  } else {
    const size_t tail = row_.unfinished_tail(std::string_view(block.in.get(), block.text_end));
    block.text_end -= tail;
    carried_.assign(block.in.get() + block.text_end, block.in.get() + block.text_end + tail);
  }
  if (first && std::string_view(block.in.get(), block.text_end).starts_with(row_.byte_order_mark))
    block.text_start = row_.byte_order_mark.size();
}

void TextDecoding::transcode(Block& block) const {
  if (block.failed) return;
  const std::string_view text(block.in.get() + block.text_start, block.text_end - block.text_start);
  const TranscodedBlock done = row_.transcode(text, block.out.get());
  block.out_size = done.size;
  block.substitutions = done.substitutions;
  block.line_feeds_before = line_feeds_in(done.substitutions > 0 ? text.substr(0, done.first_substitution) : text);
}

TextDecoding::Block* TextDecoding::next_ready() {
  Block& block = slot(next_give_);
  if (!on_threads_) {
    if (block.state.load() == Block::State::Free) {
      fill(block);
      transcode(block);
      block.state.store(Block::State::Ready);
    }
    return &block;
  }
  const auto ready = [&] { return block.state.load() == Block::State::Ready; };
  if (wait_until(readied_, stopping_, kReaderSpinTime, ready)) return &block;
  // Only a thread that failed stops the crew while the reader reads: its
  // exception goes on from here.
  crew_.join();
  return nullptr;
}

int64_t TextDecoding::read_some(char* into, size_t size) {
  if (failed_) return -1;
  while (!ended_) {
    Block* next = next_ready();
    if (!next || next->failed) {
      failed_ = true;
      return -1;
    }
    Block& block = *next;
    if (block.given < block.out_size) {
      const size_t n = std::min(size, block.out_size - block.given);
      std::memcpy(into, block.out.get() + block.given, n);
      block.given += n;
      return static_cast<int64_t>(n);
    }
    // The block is all given: its substitutions count, and it is free again.
    tally_.add(block.substitutions, block.line_feeds_before);
    ended_ = block.last;
    ++next_give_;
    block.state.store(Block::State::Free);
    if (on_threads_) freed_.count();
  }
  return 0;
}

}  // namespace rivuvu::platform
