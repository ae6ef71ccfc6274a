#include "card/card_walk.h"

#include "platform/worker_threads.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rivuvu::card {
namespace {

// Classifies each line and hands it, and the codes in it, to the events.
class Walker {
 public:
  Walker(CardEvents& events, bool card_open) : events_(events), open_(card_open) {}

  // False when the events end the walk.
  bool line(const RawLine& raw, const LineFacts& facts) {
    CardLine line{raw, facts, classify(raw, facts), {}};
    if (line.kind == LineKind::CardStart) line.number = card_start_code(raw.text);
    if (line.kind == LineKind::Continued || line.kind == LineKind::Back) line.number = block_.code;
    if (!events_.line(line)) return false;
    if (line.kind == LineKind::Text || line.kind == LineKind::Menu) {
      if (facts.has_caret) codes(line);
      events_.line_done(line);
    }
    return true;
  }

 private:
  LineKind classify(const RawLine& raw, const LineFacts& facts) {
    const std::string_view t = raw.text;
    if (raw.number == 1 && t.starts_with(kHeaderPrefix)) return LineKind::Header;
    if (t.starts_with(kCardStartMarker)) {
      open_ = true;
      return LineKind::CardStart;
    }
    if (t.starts_with(kCardEndLine)) {
      open_ = false;
      return LineKind::CardEnd;
    }
    if (!open_) return LineKind::Outside;
    // Most lines hold no caret, and so no code at all.
    if (!facts.has_caret) return LineKind::Text;
    block_ = block_link_line(t);
    if (block_.kind == BlockLink::Forward) return LineKind::Continued;
    if (block_.kind == BlockLink::Back) return LineKind::Back;
    return is_menu_line(t) ? LineKind::Menu : LineKind::Text;
  }

  void codes(const CardLine& line) {
    for_each_code(line.raw.text, [&](const Code& code, const Label& label) { events_.code(line, code, label); });
  }

  CardEvents& events_;
  bool open_;
  BlockLinkLine block_;
};

// Lines read ahead as they stand in the file, the map of their bytes and
// the facts of each line.
struct LineBatch {
  struct Item {
    uint32_t start = 0, length = 0;
    LineEnd end = LineEnd::None;
    LineFacts facts;
  };
  uint64_t sequence = 0;  // of the batch in the file
  uint64_t offset = 0;    // of bytes[0] in the file
  std::string bytes;
  std::vector<Item> items;
  ByteMaps maps;  // of `bytes`
};

// Batches handed from the reading thread to the mapping threads and on,
// in file order, to the walker, a few at most in flight, and their storage
// handed back for reuse. A failure on any thread, or a walk ended early,
// stops every thread (stop()).
class LineBatches {
 public:
  // An empty batch to fill, once fewer than kBatchesAhead are in flight;
  // null once stopped.
  std::unique_ptr<LineBatch> empty() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return in_flight_ < kBatchesAhead || stopped_; });
    if (stopped_) return nullptr;
    ++in_flight_;
    std::unique_ptr<LineBatch> batch;
    if (spare_.empty()) {
      lock.unlock();
      batch = std::make_unique<LineBatch>();
    } else {
      batch = std::move(spare_.back());
      spare_.pop_back();
    }
    batch->bytes.clear();
    batch->items.clear();
    return batch;
  }
  // A batch read, to be mapped.
  void put_read(std::unique_ptr<LineBatch> batch) {
    std::lock_guard lock(mutex_);
    batch->sequence = read_++;
    to_map_.push_back(std::move(batch));
    changed_.notify_all();
  }
  // Storage of a batch that was not read after all.
  void unused(std::unique_ptr<LineBatch> batch) { give_back(std::move(batch)); }
  // No batch is read after this.
  void finish_reading() {
    std::lock_guard lock(mutex_);
    reading_done_ = true;
    changed_.notify_all();
  }
  // The next batch to map, or null when none will come.
  std::unique_ptr<LineBatch> take_to_map() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !to_map_.empty() || reading_done_ || stopped_; });
    if (to_map_.empty() || stopped_) return nullptr;
    std::unique_ptr<LineBatch> batch = std::move(to_map_.front());
    to_map_.pop_front();
    return batch;
  }
  void put_mapped(std::unique_ptr<LineBatch> batch) {
    std::lock_guard lock(mutex_);
    mapped_.push_back(std::move(batch));
    changed_.notify_all();
  }
  // The next batch in file order, or null after the last (or once stopped).
  std::unique_ptr<LineBatch> take() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_) return nullptr;
      for (auto it = mapped_.begin(); it != mapped_.end(); ++it) {
        if ((*it)->sequence != taken_) continue;
        std::unique_ptr<LineBatch> batch = std::move(*it);
        mapped_.erase(it);
        ++taken_;
        return batch;
      }
      if (reading_done_ && taken_ == read_) return nullptr;
      changed_.wait(lock);
    }
  }
  void give_back(std::unique_ptr<LineBatch> batch) {
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(batch));
    --in_flight_;
    changed_.notify_all();
  }
  // Every thread stops at its next step.
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr size_t kBatchesAhead = 6;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<LineBatch>> to_map_;
  std::vector<std::unique_ptr<LineBatch>> mapped_, spare_;
  uint64_t read_ = 0, taken_ = 0;
  size_t in_flight_ = 0;
  bool reading_done_ = false, stopped_ = false;
};

// Bytes of lines in one batch, about; the first batch is smaller, so that
// the walk meets the first cards sooner (a reader may act on them while
// the walk goes on).
constexpr size_t kBatchBytes = size_t{1} << 20;
constexpr size_t kFirstBatchBytes = size_t{1} << 16;
// Threads that map batches: with the reading thread and the walker they
// keep the walker, which alone must go line by line, busy.
constexpr unsigned kMappers = 2;

// Takes the lines in blocks as they stand in the file.
void read_batches(LineReader& reader, LineBatches& batches) {
  uint64_t offset = 0;
  for (;;) {
    std::unique_ptr<LineBatch> batch = batches.empty();
    if (!batch) break;
    if (!reader.take_lines(batch->bytes, offset == 0 ? kFirstBatchBytes : kBatchBytes)) {
      batches.unused(std::move(batch));
      break;
    }
    batch->offset = offset;
    offset += batch->bytes.size();
    batches.put_read(std::move(batch));
  }
  batches.finish_reading();
}

// One pass over a batch's bytes finds the facts of all its lines.
void map_batch(LineBatch& batch) {
  const size_t size = batch.bytes.size();
  batch.bytes.append(kLineSlack, '\0');
  batch.maps.map(batch.bytes.data(), size);
  const char* const data = batch.bytes.data();
  for (size_t at = 0; at < size;) {
    const size_t stop = batch.maps.next_line_feed(data, size, at);
    const bool lf = stop < size;
    LineBatch::Item item;
    item.start = static_cast<uint32_t>(at);
    item.length = static_cast<uint32_t>(stop - at);
    item.end = lf ? LineEnd::Lf : LineEnd::None;
    if (lf && item.length > 0 && data[stop - 1] == '\r') {
      --item.length;
      item.end = LineEnd::CrLf;
    }
    item.facts = batch.maps.facts(std::string_view(data + at, item.length), at);
    batch.items.push_back(item);
    at = lf ? stop + 1 : size;
  }
}

void map_batches(LineBatches& batches) {
  while (std::unique_ptr<LineBatch> batch = batches.take_to_map()) {
    map_batch(*batch);
    batches.put_mapped(std::move(batch));
  }
}

// Reads and maps the batches on the calling thread, handing each to
// `walk` in file order.
template <class Walk>
void walk_batches_here(LineReader& reader, Walk walk) {
  LineBatch batch;
  for (uint64_t offset = 0; reader.take_lines(batch.bytes, offset == 0 ? kFirstBatchBytes : kBatchBytes);) {
    batch.offset = offset;
    offset += batch.bytes.size();
    map_batch(batch);
    if (!walk(batch)) return;
    batch.bytes.clear();
    batch.items.clear();
  }
}

}  // namespace

uint64_t walk_card_lines(LineReader& reader, CardEvents& events, bool card_open) {
  Walker walker(events, card_open);
  RawLine raw;
  while (reader.next(raw))
    if (!walker.line(raw, line_facts(raw.text, true))) break;
  return raw.number;
}

uint64_t walk_card_file(LineReader& reader, CardEvents& events) {
  Walker walker(events, false);
  uint64_t number = 0;
  // Hands each line of a batch on; false once the events end the walk.
  auto walk = [&](const LineBatch& batch) {
    RawLine raw;
    for (const LineBatch::Item& item : batch.items) {
      raw.text = std::string_view(batch.bytes.data() + item.start, item.length);
      raw.end = item.end;
      raw.number = ++number;
      raw.offset = batch.offset + item.start;
      if (!walker.line(raw, item.facts)) return false;
    }
    return true;
  };
  if (reader.size() <= kFirstBatchBytes) {
    // A file of one first batch: threads would cost more than its lines.
    walk_batches_here(reader, walk);
    return number;
  }
  // Reading the lines and looking at their bytes is most of the work: it
  // runs on threads of their own, batches of lines ahead of the walker.
  LineBatches batches;
  platform::ThreadCrew crew([&] { batches.stop(); });
  crew.start([&] { read_batches(reader, batches); });
  for (unsigned m = 0; m < kMappers; ++m) crew.start([&] { map_batches(batches); });
  while (std::unique_ptr<LineBatch> batch = batches.take()) {
    const bool going = walk(*batch);
    batches.give_back(std::move(batch));
    if (!going) {
      batches.stop();
      break;
    }
  }
  crew.join();
  return number;
}

}  // namespace rivuvu::card
