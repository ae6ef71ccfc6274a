#include "card/card_walk.h"

#include "platform/worker_threads.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rivuvu::card {
namespace {

constexpr char kCtrlZ = 0x1A;

// Classifies each line and hands it, and the codes in it, to the events.
class Walker {
 public:
  Walker(CardEvents& events, bool card_open) : events_(events), open_(card_open) {}

  bool card_open() const { return open_; }
  void set_card_open(bool open) { open_ = open; }
  CardEvents& events() const { return events_; }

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

// Consecutive plain lines of a batch: the walker hands them on in one step
// without looking at each.
struct PlainRun {
  uint32_t first = 0, count = 0;  // of the batch's items
  uint64_t bytes = 0;             // of the lines, one more for each line end
};

// Lines read ahead as they stand in the file, the facts of each line, and
// what a reader found walking them ahead.
struct LineBatch {
  using Item = BlockLine;
  uint64_t sequence = 0;  // of the batch in the file
  uint64_t offset = 0;    // of text()[0] in the file
  LineBlock bytes;
  size_t begin = 0, size = 0;  // the batch's lines in `bytes`
  bool ends_file = false;      // no line follows the batch's lines
  std::string failure;         // why the file could not be read
  std::vector<Item> items;
  // The facts of the notable lines, found while their bytes are at hand.
  std::vector<LineFacts> facts;
  // The runs of plain lines among the items, in order.
  std::vector<PlainRun> runs;
  // A reader that walked the batch ahead, marked at item `ahead_from`, and
  // whether a card was open at the batch's end as it saw it.
  std::unique_ptr<CardEvents> ahead;
  size_t ahead_from = 0;
  bool ahead_open = false;

  const char* text() const { return bytes.data() + begin; }
};

// Bytes read past a stretch at first, to find the end of its last line.
constexpr size_t kLookAhead = size_t{1} << 12;
// Threads that read and map batches at most: the host copies a read's
// bytes on the thread that asks for them, so several of them read at once.
constexpr unsigned kMostMappers = 6;

// The mappers for this machine: the walker has a processor of its own,
// the mappers share the others.
unsigned mappers() {
  const unsigned processors = std::thread::hardware_concurrency();
  return std::clamp(processors > 1 ? processors - 1 : 1u, 1u, kMostMappers);
}

// Where stretch `k` of the file begins, from the walk's start.
uint64_t stretch_start(const Stretches& stretches, uint64_t k) {
  return k == 0 ? 0 : stretches.first + (k - 1) * stretches.rest;
}

// The stretches of the file, handed out in order to the threads that read
// and map them, and the batches made of them handed on, in file order, to
// the walker: a few at most in flight, their storage handed back for reuse.
// A failure on any thread, or a walk ended early, stops every thread.
class LineBatches {
 public:
  // The next stretch to read and map, and a batch to make of it, once
  // fewer than kBatchesAhead are in flight; false once stopped or once a
  // batch has met the file's end.
  bool next_stretch(std::unique_ptr<LineBatch>& batch) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return next_ < taken_ + kBatchesAhead || stopped_ || ended_; });
    if (stopped_ || ended_) return false;
    const uint64_t sequence = next_++;
    if (spare_.empty()) {
      lock.unlock();
      batch = std::make_unique<LineBatch>();
    } else {
      batch = std::move(spare_.back());
      spare_.pop_back();
      lock.unlock();
    }
    batch->sequence = sequence;
    batch->bytes.clear();
    batch->items.clear();
    batch->facts.clear();
    batch->runs.clear();
    batch->ahead.reset();
    batch->ends_file = false;
    batch->failure.clear();
    return true;
  }
  // The batch's lines are counted: later batches may learn their first
  // line's number.
  void counted(uint64_t sequence, uint64_t lines) {
    std::lock_guard lock(mutex_);
    if (counts_.size() <= sequence) counts_.resize(sequence + 1, kUncounted);
    counts_[sequence] = lines;
    counted_changed_.notify_all();
  }
  // Waits until the batches before `sequence` are counted, and tells their
  // lines; nothing once stopped.
  std::optional<uint64_t> lines_before(uint64_t sequence) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_) return std::nullopt;
      while (counted_ < counts_.size() && counts_[counted_] != kUncounted) {
        before_.push_back(before_.back() + counts_[counted_]);
        ++counted_;
      }
      if (counted_ >= sequence) return before_[sequence];
      counted_changed_.wait(lock);
    }
  }
  void put_mapped(std::unique_ptr<LineBatch> batch) {
    std::lock_guard lock(mutex_);
    if (batch->ends_file || !batch->failure.empty()) {
      ended_ = true;
      room_.notify_all();
    }
    // Only the walker waits for a batch, and only for the next in order.
    if (batch->sequence == taken_) ready_.notify_one();
    mapped_.push_back(std::move(batch));
  }
  // The next batch in file order, or null once stopped.
  std::unique_ptr<LineBatch> take() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_) return nullptr;
      for (auto it = mapped_.begin(); it != mapped_.end(); ++it) {
        if ((*it)->sequence != taken_) continue;
        std::unique_ptr<LineBatch> batch = std::move(*it);
        mapped_.erase(it);
        ++taken_;
        room_.notify_one();
        return batch;
      }
      ready_.wait(lock);
    }
  }
  void give_back(std::unique_ptr<LineBatch> batch) {
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(batch));
  }
  // Every thread stops at its next step.
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    room_.notify_all();
    ready_.notify_all();
    counted_changed_.notify_all();
  }

 private:
  static constexpr size_t kBatchesAhead = 8;
  static constexpr uint64_t kUncounted = UINT64_MAX;
  std::mutex mutex_;
  // A batch may be begun; the next batch in order is mapped; a batch is
  // counted.
  std::condition_variable room_, ready_, counted_changed_;
  std::vector<std::unique_ptr<LineBatch>> mapped_, spare_;
  uint64_t next_ = 0, taken_ = 0;
  // The line count of each batch by its sequence; the first `counted_` of
  // them are known, and the lines before each of those.
  std::vector<uint64_t> counts_;
  uint64_t counted_ = 0;
  std::vector<uint64_t> before_{0};
  bool stopped_ = false, ended_ = false;
};

// Appends up to `size` bytes of the file at `offset` to the batch's bytes;
// false on a read error (its reason in the batch), or when none came.
bool read_more(const LineReader& reader, uint64_t offset, size_t size, LineBatch& batch) {
  const size_t old = batch.bytes.size();
  char* room = batch.bytes.grow(size);
  const std::optional<size_t> n = reader.read_at(offset, room, size, batch.failure);
  batch.bytes.cut(old + n.value_or(0));
  return n.value_or(0) > 0;
}

// The lines that begin in stretch `k` of the file (from `base`): from the
// line after the first line feed before the stretch, to the first line
// feed at or after its last byte, or to a Ctrl-Z, which ends the file.
void read_stretch(const LineReader& reader, uint64_t base, const Stretches& stretches, LineBatch& batch) {
  const uint64_t k = batch.sequence;
  const uint64_t from = base + stretch_start(stretches, k) - (k == 0 ? 0 : 1);
  const uint64_t to = base + stretch_start(stretches, k + 1);  // the stretch ends before it
  if (!read_more(reader, from, static_cast<size_t>(to - from) + kLookAhead, batch)) {
    batch.ends_file = true;
    return;
  }
  const std::string_view first(batch.bytes.data(), std::min<size_t>(batch.bytes.size(), to - from));
  size_t begin = 0;
  if (k > 0) {
    // The line that goes on into the stretch is the batch's before it.
    const size_t lf = first.find('\n');
    if (lf == std::string_view::npos) {
      batch.begin = batch.size = 0;
      batch.ends_file = batch.bytes.size() < to - from;
      return;
    }
    begin = lf + 1;
  }
  // The end of the last line that begins in the stretch.
  size_t search = static_cast<size_t>(to - from) - 1;
  size_t end = std::string_view::npos;
  for (;;) {
    const std::string_view all(batch.bytes.data(), batch.bytes.size());
    end = search < all.size() ? all.find('\n', search) : std::string_view::npos;
    if (end != std::string_view::npos) {
      ++end;
      break;
    }
    search = std::max(search, all.size());
    if (!read_more(reader, from + all.size(), std::max(kLookAhead, all.size() / 2), batch)) {
      end = all.size();
      batch.ends_file = true;
      break;
    }
  }
  if (const void* z = std::memchr(batch.bytes.data() + begin, kCtrlZ, end - begin)) {
    end = static_cast<size_t>(static_cast<const char*>(z) - batch.bytes.data());
    batch.ends_file = true;
  }
  batch.begin = begin;
  batch.size = end > begin ? end - begin : 0;
  batch.offset = from + begin;
}

// The batch's last item, a plain line, goes on the last run or begins one.
void add_to_run(LineBatch& batch, const BlockLine& item) {
  const uint32_t index = static_cast<uint32_t>(batch.items.size() - 1);
  if (batch.runs.empty() || batch.runs.back().first + batch.runs.back().count != index)
    batch.runs.push_back({index, 0, 0});
  PlainRun& run = batch.runs.back();
  ++run.count;
  run.bytes += item.length + 1;
}

// One pass over a batch's bytes finds the facts of all its lines, and the
// runs of plain lines when `plain_runs`. The maps are the thread's own,
// needed only while it maps.
void map_batch(LineBatch& batch, ByteMaps& maps, bool plain_runs) {
  const size_t size = batch.size;
  // The map reads zeros after the lines.
  const size_t after = batch.begin + size;
  if (batch.bytes.size() < after + kLineSlack) batch.bytes.grow(after + kLineSlack - batch.bytes.size());
  std::memset(batch.bytes.data() + after, 0, kLineSlack);
  const char* const data = batch.text();
  maps.map(data, size);
  for (size_t at = 0; at < size;) {
    const size_t stop = maps.next_line_feed(data, size, at);
    const bool lf = stop < size;
    LineBatch::Item& item = batch.items.emplace_back();
    item.start = static_cast<uint32_t>(at);
    item.length = static_cast<uint32_t>(stop - at);
    item.end = lf ? LineEnd::Lf : LineEnd::None;
    if (lf && item.length > 0 && data[stop - 1] == '\r') {
      --item.length;
      item.end = LineEnd::CrLf;
    }
    item.notable = maps.notable(at, item.length);
    if (item.notable) {
      item.facts = static_cast<uint32_t>(batch.facts.size());
      batch.facts.push_back(maps.facts(std::string_view(data + at, item.length), at));
    }
    // A line that begins with a caret may open or end a card, whatever the
    // map says of the byte before it.
    item.plain = item.end == LineEnd::CrLf && !item.notable && item.length <= kTextLineBytes &&
                 (item.length == 0 || data[at] != kCaret);
    if (item.plain && plain_runs) add_to_run(batch, item);
    at = lf ? stop + 1 : size;
  }
}

// Hands items [from, to) of a batch to `walker`, the first of them line
// `number` + 1, and runs of plain lines inside a card in one step; false
// once the events end the walk.
bool walk_items(Walker& walker, const LineBatch& batch, size_t from, size_t to, uint64_t& number) {
  const std::vector<BlockLine>& items = batch.items;
  const std::vector<PlainRun>& runs = batch.runs;
  size_t next_run = static_cast<size_t>(
      std::lower_bound(runs.begin(), runs.end(), from, [](const PlainRun& run, size_t i) { return run.first < i; }) -
      runs.begin());
  RawLine raw;
  for (size_t i = from; i < to;) {
    // A plain line neither opens nor ends a card: a whole run is inside a
    // card or outside every card.
    if (next_run < runs.size() && runs[next_run].first == i) {
      const PlainRun& run = runs[next_run++];
      if (walker.card_open()) {
        const PlainLines lines(batch.text(), batch.offset, items.data() + i, run.count, number + 1, run.bytes);
        number += run.count;
        i += run.count;
        if (!walker.events().plain_lines(lines)) return false;
        continue;
      }
    }
    const BlockLine& item = items[i++];
    raw.text = std::string_view(batch.text() + item.start, item.length);
    raw.end = item.end;
    raw.number = ++number;
    raw.offset = batch.offset + item.start;
    if (!walker.line(raw, item.notable ? batch.facts[item.facts] : kNoFacts)) return false;
  }
  return true;
}

// The item of the next card start line at or after item `from`, or the
// batch's size. Such a line begins with a caret, so it is never plain.
size_t next_card_start(const LineBatch& batch, size_t from) {
  for (size_t i = from; i < batch.items.size(); ++i) {
    const BlockLine& item = batch.items[i];
    if (!item.plain && std::string_view(batch.text() + item.start, item.length).starts_with(kCardStartMarker))
      return i;
  }
  return batch.items.size();
}

// Has a reader of `events`' kind walk the batch ahead from its first card
// start line, marked at the second, when there are two.
void walk_ahead(const CardEvents& events, LineBatches& batches, LineBatch& batch) {
  // The first batch holds the header line: the walk reads it from the
  // start.
  if (batch.sequence == 0) return;
  const size_t first = next_card_start(batch, 0);
  if (first == batch.items.size()) return;
  const size_t second = next_card_start(batch, first + 1);
  if (second == batch.items.size()) return;
  std::unique_ptr<CardEvents> ahead = events.ahead_reader();
  if (!ahead) return;
  const std::optional<uint64_t> before = batches.lines_before(batch.sequence);
  if (!before) return;
  uint64_t number = *before + first;
  Walker walker(*ahead, false);
  if (!walk_items(walker, batch, first, second, number)) return;
  ahead->mark();
  if (!walk_items(walker, batch, second, batch.items.size(), number)) return;
  batch.ahead = std::move(ahead);
  batch.ahead_from = second;
  batch.ahead_open = walker.card_open();
}

// Reads and maps stretches until none is left, and walks each ahead when
// the events can.
void read_and_map(const LineReader& reader, uint64_t base, const Stretches& stretches, const CardEvents& events,
                  LineBatches& batches) {
  std::unique_ptr<LineBatch> batch;
  ByteMaps maps;
  while (batches.next_stretch(batch)) {
    read_stretch(reader, base, stretches, *batch);
    if (batch->failure.empty()) map_batch(*batch, maps, stretches.plain_runs);
    batches.counted(batch->sequence, batch->items.size());
    if (batch->failure.empty()) walk_ahead(events, batches, *batch);
    batches.put_mapped(std::move(batch));
  }
}

// Reads and maps the batches on the calling thread, handing each to
// `walk` in file order.
template <class Walk>
void walk_batches_here(LineReader& reader, const Stretches& stretches, Walk walk) {
  LineBatch batch;
  ByteMaps maps;
  for (uint64_t offset = reader.position(); reader.take_lines(batch.bytes, stretches.first);) {
    batch.offset = offset;
    batch.begin = 0;
    batch.size = batch.bytes.size();
    offset += batch.size;
    map_batch(batch, maps, stretches.plain_runs);
    if (!walk(batch)) return;
    batch.bytes.clear();
    batch.items.clear();
    batch.facts.clear();
    batch.runs.clear();
  }
}

}  // namespace

bool CardEvents::plain_lines(const PlainLines& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const RawLine raw = lines.raw(i);
    const CardLine line{raw, lines.facts(i), LineKind::Text, {}};
    if (!this->line(line)) return false;
    line_done(line);
  }
  return true;
}

uint64_t walk_card_lines(LineReader& reader, CardEvents& events, bool card_open) {
  Walker walker(events, card_open);
  RawLine raw;
  while (reader.next(raw))
    if (!walker.line(raw, line_facts(raw.text, true))) break;
  return raw.number;
}

uint64_t walk_card_file(LineReader& reader, CardEvents& events, Stretches stretches) {
  Walker walker(events, false);
  uint64_t number = 0;
  // Hands each line of a batch on, and takes what was walked ahead of the
  // walk where the events agree; false once the events end the walk.
  auto walk = [&](const LineBatch& batch) {
    const size_t size = batch.items.size();
    if (!batch.ahead) return walk_items(walker, batch, 0, size, number);
    if (!walk_items(walker, batch, 0, batch.ahead_from, number)) return false;
    if (events.take_ahead(*batch.ahead)) {
      number += size - batch.ahead_from;
      walker.set_card_open(batch.ahead_open);
      return true;
    }
    return walk_items(walker, batch, batch.ahead_from, size, number);
  };
  if (reader.size() <= stretches.first) {
    // A file of one first batch: threads would cost more than its lines.
    walk_batches_here(reader, stretches, walk);
    return number;
  }
  // Reading the lines and looking at their bytes is most of the work: it
  // runs on threads of their own, each reading and mapping stretches of
  // the file, batches of lines ahead of the walker.
  LineBatches batches;
  const uint64_t base = reader.position();
  platform::ThreadCrew crew([&] { batches.stop(); });
  // Under a tight limit of memory the host may make fewer threads, or
  // none: the walk goes on with those it has, or on this thread alone.
  unsigned started = 0;
  for (unsigned count = mappers(); started < count; ++started)
    if (!crew.try_start([&] { read_and_map(reader, base, stretches, events, batches); })) break;
  if (started == 0) {
    walk_batches_here(reader, stretches, walk);
    return number;
  }
  while (std::unique_ptr<LineBatch> batch = batches.take()) {
    const bool going = batch->failure.empty() && walk(*batch);
    // What was walked ahead is freed while the readers are still at work.
    batch->ahead.reset();
    const bool last = batch->ends_file || !batch->failure.empty();
    if (!batch->failure.empty()) reader.fail(batch->failure);
    batches.give_back(std::move(batch));
    if (!going || last) {
      batches.stop();
      break;
    }
  }
  crew.join();
  return number;
}

}  // namespace rivuvu::card
