#include "card/card_scan.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <cstdio>
#include <cstring>

#include "platform/worker_threads.h"

namespace rivuvu::card {
namespace {

// How much of the file's start is looked at to tell whether it is a card
// file at all.
constexpr uint64_t kSniffBytes = 64 * 1024;
// The longest title kept per card.
constexpr size_t kTitleBytes = 200;


// A card file begins with its header line, or at least has a card start
// line soon after its start.
FileKind sniff(LineReader& reader) {
  RawLine line;
  bool first = true;
  FileKind kind = FileKind::NotCards;
  while (reader.next(line)) {
    if (first && line.text.starts_with(kHeaderPrefix)) {
      kind = line.text == kMergedHeader ? FileKind::Merged : FileKind::Cards;
      break;
    }
    first = false;
    if (card_start_number(line.text) >= 0 || line.text.starts_with(kCardStartMarker)) {
      kind = FileKind::Cards;
      break;
    }
    if (line.offset > kSniffBytes) break;
  }
  reader.seek(0, 1);
  return kind;
}

// The text of a line without its codes, a link keeping its label: what a
// reader sees of it.
std::string plain_text(std::string_view line) {
  std::string out;
  size_t i = 0;
  Code code;
  while (next_code(line, i, code)) {
    out.append(line.substr(i, code.at - i));
    i = code.kind == CodeKind::CardStart ? line.size() : code.end;
  }
  if (i < line.size()) out.append(line.substr(i));
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  out.erase(0, first);
  if (out.size() > kTitleBytes) {
    size_t cut = 0;
    while (cut < out.size()) {
      const size_t step = is_lead_byte(static_cast<unsigned char>(out[cut])) ? 2 : 1;
      if (cut + step > kTitleBytes) break;
      cut += step;
    }
    out.resize(cut);
  }
  return out;
}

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
// in file order, to the scanner, a few at most in flight, and their
// storage handed back for reuse.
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
  // The next batch in file order, or null after the last.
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
  // Every wait ends, and no batch is handed out any more: a thread has
  // failed, or the scan ends early.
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
// the scan meets the first cards sooner (a reader of the scan may act on
// them while it goes on).
constexpr size_t kBatchBytes = size_t{1} << 20;
constexpr size_t kFirstBatchBytes = size_t{1} << 16;
// Threads that map batches: with the reading thread and the scanner they
// keep the scanner, which alone must go line by line, busy.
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

// Reads and maps the batches on the calling thread, handing each to `scan`
// in file order.
template <class Scan>
void scan_batches_here(LineReader& reader, Scan scan) {
  LineBatch batch;
  for (uint64_t offset = 0; reader.take_lines(batch.bytes, offset == 0 ? kFirstBatchBytes : kBatchBytes);) {
    batch.offset = offset;
    offset += batch.bytes.size();
    map_batch(batch);
    scan(batch);
    batch.bytes.clear();
    batch.items.clear();
  }
}

class Scanner {
 public:
  Scanner(Reporter& reporter, CardIndex& index) : out_(reporter), index_(index) {}

  // One line and what line_facts found in it.
  void line(const RawLine& raw, const LineFacts& facts);
  void finish();

 private:
  enum class Expect { Nothing, EndLine, EmptyLine, StartLine, BackLink };

  void error(uint64_t line, const std::string& text) { out_.report(line, Severity::Error, text); }
  void warning(uint64_t line, const std::string& text) { out_.report(line, Severity::Warning, text); }

  void check_line_end(const RawLine& raw);
  void check_encoding(const RawLine& raw);
  LineFacts facts_;  // of the line being read
  void card_start(const RawLine& raw);
  void card_end(const RawLine& raw);
  void text(const RawLine& raw);
  void outside(const RawLine& raw);
  // Ends the open card, with a warning when its page is full.
  void close_card();
  // The continuation block's next element was not `what`.
  void block_broken(uint64_t line, const std::string& what);
  bool check_card_number(const Code& code, uint64_t line);
  bool check_popup_number(const Code& code, uint64_t line, const char* what);
  // A continuation link alone on its line: " ^LCnnn<label>^E".
  bool is_continuation_line(std::string_view text, std::string_view label, int& number) const;
  void flush_outside(bool cards_follow);

  Reporter& out_;
  CardIndex& index_;
  bool bracketed_ = false;  // the file's form, from its first number
  bool form_known_ = false;
  bool open_ = false;
  bool previous_empty_ = false;
  uint64_t card_lines_ = 0;      // lines of the open card so far
  bool title_done_ = false;
  uint32_t page_bytes_ = 0;
  bool second_line_is_heading_ = false;
  bool previous_counted_ = false;
  Expect expect_ = Expect::Nothing;
  int expected_number_ = -1, closed_number_ = -1;
  uint64_t block_line_ = 0;
  uint64_t outside_first_ = 0, outside_last_ = 0;  // a run of text outside cards
  uint64_t last_line_ = 0;
};

void Scanner::line(const RawLine& raw, const LineFacts& facts) {
  last_line_ = raw.number;
  facts_ = facts;
  check_line_end(raw);
  check_encoding(raw);
  const std::string_view t = raw.text;
  if (raw.number == 1) {
    if (t.starts_with(kHeaderPrefix)) {
      index_.document_name = std::string(t.substr(kHeaderPrefix.size()));
      previous_empty_ = false;
      return;
    }
    error(1, "the first line is not the header line \"#Filename:NAME\"");
    if (!t.starts_with(kCardStartMarker)) return;
  }
  if (t.starts_with(kCardStartMarker))
    card_start(raw);
  else if (t.starts_with(kCardEndLine))
    card_end(raw);
  else if (open_)
    text(raw);
  else
    outside(raw);
  previous_empty_ = t.empty();
}

void Scanner::check_line_end(const RawLine& raw) {
  if (facts_.first_cr != std::string_view::npos)
    error(raw.number, "carriage return inside the line (byte " + std::to_string(facts_.first_cr + 1) + ")");
  if (raw.end == LineEnd::Lf)
    error(raw.number, "the line ends with a line feed alone, not CR LF");
  else if (raw.end == LineEnd::None)
    warning(raw.number, "the last line has no line end (CR LF)");
}

void Scanner::check_encoding(const RawLine& raw) {
  const ShiftJisFault fault = facts_.fault;
  if (fault.kind == ShiftJisFault::BadByte) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(raw.text[fault.column]));
    error(raw.number, std::string("byte ") + hex + " at byte " + std::to_string(fault.column + 1) +
                          " is not Shift-JIS");
  } else if (fault.kind == ShiftJisFault::SplitCharacter) {
    error(raw.number, "a double-byte character is split across two lines (byte " +
                          std::to_string(fault.column + 1) + ")");
  }
}

bool Scanner::check_card_number(const Code& code, uint64_t line) {
  const char* what = code.kind == CodeKind::CardStart ? "card start line" : "link";
  if (code.number < 0) {
    error(line, std::string(what) + " without a card number");
    return false;
  }
  if (!form_known_) {
    form_known_ = true;
    bracketed_ = code.bracketed;
    if (bracketed_) index_.kind = FileKind::SourceCards;
  } else if (code.bracketed != bracketed_) {
    error(line, bracketed_ ? std::string(what) + " with a card number out of brackets in a source card file"
                           : std::string(what) + " with a card number in brackets in a card file");
  }
  if (code.digits != kCardDigits) {
    error(line, "card number " + number_text(code.number) + " has " + std::to_string(code.digits) +
                    " digits, not 3");
  }
  return true;
}

bool Scanner::check_popup_number(const Code& code, uint64_t line, const char* what) {
  if (code.number < 0 || code.digits != kPopupDigits) {
    error(line, std::string(what) + " without a two-digit popup number");
    return false;
  }
  if (code.number > kLastPopupNumber) {
    error(line, std::string(what) + " " + number_text(code.number, kPopupDigits) +
                    " is outside 00 to 29");
    return false;
  }
  return true;
}

bool Scanner::is_continuation_line(std::string_view t, std::string_view label, int& number) const {
  Code code;
  if (t.size() < 2 || t[0] != ' ' || !next_code(t, 1, code) || code.at != 1 ||
      code.kind != CodeKind::Link || code.number < 0)
    return false;
  const Label l = link_label(t, code.end);
  if (!l.found || l.text != label || l.end != t.size()) return false;
  number = code.number;
  return true;
}

void Scanner::block_broken(uint64_t line, const std::string& what) {
  error(line, "continuation block (line " + std::to_string(block_line_) + ") is not whole: " + what +
                  " must follow");
  expect_ = Expect::Nothing;
}

void Scanner::flush_outside(bool cards_follow) {
  if (outside_first_ == 0) return;
  const std::string where = outside_first_ == outside_last_
                                ? "line " + std::to_string(outside_first_)
                                : "lines " + std::to_string(outside_first_) + " to " +
                                      std::to_string(outside_last_);
  if (cards_follow || index_.cards.empty())
    error(outside_first_, "text outside any card (" + where + ")");
  else
    warning(outside_first_, "text after the last card (" + where + "), such as an appended tree file");
  outside_first_ = outside_last_ = 0;
}

void Scanner::close_card() {
  if (!open_) return;
  const CardInfo& card = index_.cards.back();
  if (page_bytes_ >= kPageByteLimit)
    warning(card.line, "the page of card " + number_text(card.number) + " holds " +
                           std::to_string(page_bytes_) + " counted bytes; a page holds fewer than " +
                           std::to_string(kPageByteLimit));
  open_ = false;
}

void Scanner::card_start(const RawLine& raw) {
  Code code;
  const int number = card_start_number(raw.text, &code);
  if (code.at != 0 || number < 0) {
    error(raw.number, "card start line without a card number");
  } else {
    check_card_number(code, raw.number);
    const std::string_view rest = raw.text.substr(code.end);
    if (!rest.empty() && !rest.starts_with(kSystemMarker))
      error(raw.number, "text after the card number of a card start line");
  }
  flush_outside(true);
  if (open_) {
    error(raw.number, "card start line before the end line of card " +
                          number_text(index_.cards.back().number) + " (line " +
                          std::to_string(index_.cards.back().line) + ")");
    close_card();
  }
  CardInfo card;
  card.number = number;
  card.line = raw.number;
  card.offset = raw.offset;
  if (expect_ == Expect::StartLine) {
    if (number == expected_number_) {
      card.continuation = true;
      expect_ = Expect::BackLink;
    } else {
      block_broken(raw.number, "the start line of card " + number_text(expected_number_));
    }
  } else if (expect_ == Expect::EmptyLine) {
    block_broken(raw.number, "an empty line before the continuation card");
  } else if (expect_ != Expect::Nothing) {
    block_broken(raw.number, "the card end line");
  }
  if (index_.cards.empty() && number != 0)
    error(raw.number, "the first card is " + number_text(number) + "; a card file begins with card 000");
  index_.cards.push_back(std::move(card));
  out_.card_opened(static_cast<uint32_t>(index_.cards.size() - 1), index_.cards.back());
  open_ = true;
  card_lines_ = 0;
  title_done_ = false;
  page_bytes_ = 0;
  second_line_is_heading_ = false;
}

void Scanner::card_end(const RawLine& raw) {
  if (raw.text != kCardEndLine) error(raw.number, "text after the card end code");
  if (!open_) {
    error(raw.number, "card end line with no open card");
    if (expect_ != Expect::Nothing) block_broken(raw.number, "a new card");
    return;
  }
  if (expect_ == Expect::EndLine) {
    expect_ = Expect::EmptyLine;
    closed_number_ = index_.cards.back().number;
  } else if (expect_ != Expect::Nothing) {
    block_broken(raw.number, "the back link of the continuation card");
  }
  close_card();
}

void Scanner::text(const RawLine& raw) {
  const std::string_view t = raw.text;
  const uint32_t from = static_cast<uint32_t>(index_.cards.size() - 1);
  CardInfo& card = index_.cards.back();
  ++card_lines_;
  int number = -1;
  bool continuation_line = false;
  // Most lines hold no caret, and so no code at all.
  const bool has_codes = facts_.has_caret;
  if (has_codes && is_continuation_line(t, kBackLabel, number)) {
    continuation_line = true;
    if (expect_ == Expect::BackLink && card_lines_ == 1) {
      if (number != closed_number_)
        error(raw.number, "the back link leads to card " + number_text(number) + ", not to card " +
                              number_text(closed_number_) + " just closed");
    } else {
      error(raw.number, "back link \"<戻る>\" outside a continuation block");
    }
    expect_ = Expect::Nothing;
    index_.links.push_back({LinkInfo::Back, number, from, raw.number});
  } else if (expect_ == Expect::BackLink) {
    block_broken(raw.number, "the back link \" ^LC" + number_text(closed_number_) + "<戻る>^E\"");
  } else if (expect_ != Expect::Nothing) {
    block_broken(raw.number, "the card end line");
  }
  if (has_codes && !continuation_line && is_continuation_line(t, kContinuedLabel, number)) {
    continuation_line = true;
    if (!previous_empty_)
      error(raw.number, "an empty line must come before the link \"<続く>\"");
    else if (previous_counted_ && page_bytes_ > 0)
      --page_bytes_;  // the block's own empty line
    expect_ = Expect::EndLine;
    expected_number_ = number;
    block_line_ = raw.number;
    index_.links.push_back({LinkInfo::Forward, number, from, raw.number});
  }

  // Codes where they stand.
  const bool menu = has_codes && !continuation_line && is_menu_line(t);
  size_t links_here = 0;
  Code code;
  LabelFinder labels(t);
  for (size_t i = 0; has_codes && !continuation_line && next_code(t, i, code);
       i = std::max(code.end, code.at + 1)) {
    switch (code.kind) {
      case CodeKind::CardStart:
        error(raw.number, "card start code inside a card's text");
        break;
      case CodeKind::Link: {
        ++links_here;
        const bool usable = check_card_number(code, raw.number);
        const Label label = labels.find(code.end);
        if (!label.found) error(raw.number, "link to card " + number_text(code.number) + " has no \"^E\"");
        if (label.text == kContinuedLabel || label.text == kBackLabel)
          error(raw.number, std::string("continuation link not alone on its line as \" ^LCnnn") +
                                (label.text == kContinuedLabel ? "<続く>" : "<戻る>") + "^E\"");
        if (usable) index_.links.push_back({menu ? LinkInfo::Menu : LinkInfo::Text, code.number, from, raw.number});
        break;
      }
      case CodeKind::PopupLink:
        if (check_popup_number(code, raw.number, "popup link"))
          index_.popup_links.push_back({code.number, from, raw.number});
        break;
      case CodeKind::PopupCode:
        if (check_popup_number(code, raw.number, "popup code") &&
            index_.popup_card[static_cast<size_t>(code.number)] == kNoCard)
          index_.popup_card[static_cast<size_t>(code.number)] = from;
        break;
      case CodeKind::LinkEnd:
        break;
    }
  }

  // Bytes counted for the page as the card writer counts them: not the
  // empty line after the start line, not the heading, not the
  // continuation links; a menu link counts its title.
  const bool first_card = index_.cards.size() == 1;
  bool counted = true;
  if (card_lines_ == 1 && (t.empty() || continuation_line)) {
    counted = false;
    second_line_is_heading_ = t.empty() && !first_card;
  } else if (card_lines_ == 2 && (second_line_is_heading_ || index_.cards.back().continuation)) {
    // A heading is not counted, nor the line that made the page full,
    // which was counted on the page before.
    counted = false;
  } else if (continuation_line) {
    counted = false;
  }
  previous_counted_ = counted;
  if (counted)
    page_bytes_ += static_cast<uint32_t>(
        (menu ? t.size() - std::min(t.size(), links_here * kLinkCodeBytes) : t.size()) + 1);

  if (!menu && !continuation_line && t.size() > kTextLineBytes)
    warning(raw.number, "text line of " + std::to_string(t.size()) + " bytes; a line holds at most 79");
  if (!title_done_ && !continuation_line && !menu) {
    std::string title = plain_text(t);
    if (!title.empty()) {
      card.title = std::move(title);
      title_done_ = true;
    }
  }
}

void Scanner::outside(const RawLine& raw) {
  const std::string_view t = raw.text;
  if (t.empty()) {
    if (expect_ == Expect::EmptyLine) expect_ = Expect::StartLine;
    return;
  }
  if (index_.kind == FileKind::Merged && t.starts_with(kHeaderPrefix)) return;
  if (expect_ != Expect::Nothing) block_broken(raw.number, "a new card");
  if (outside_first_ == 0) outside_first_ = raw.number;
  outside_last_ = raw.number;
}

void Scanner::finish() {
  if (open_) {
    error(index_.cards.back().line, "card " + number_text(index_.cards.back().number) +
                                        " has no end line");
    close_card();
  }
  if (expect_ != Expect::Nothing) block_broken(last_line_, "the rest of the block before the end of the file");
  flush_outside(false);
  if (index_.cards.empty()) error(0, "the file holds no card");
}

}  // namespace

std::string number_text(int number, size_t digits) {
  if (number < 0) return "?";
  std::string s = std::to_string(number);
  if (s.size() < digits) s.insert(0, digits - s.size(), '0');
  return s;
}

uint32_t CardIndex::resolve(int number, uint32_t from) const {
  const auto [first, last] = carrying(number);
  if (first == last) return kNoCard;
  const auto after = std::upper_bound(first, last, std::pair{number, from});
  return after != last ? after->second : first->second;
}

std::pair<const std::pair<int, uint32_t>*, const std::pair<int, uint32_t>*> CardIndex::carrying(
    int number) const {
  const auto range = std::equal_range(by_number.begin(), by_number.end(), std::pair{number, 0u},
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
  return {by_number.data() + (range.first - by_number.begin()),
          by_number.data() + (range.second - by_number.begin())};
}

CardIndex scan_card_file(LineReader& reader, Reporter& reporter) {
  CardIndex index;
  index.kind = sniff(reader);
  if (index.kind == FileKind::NotCards) {
    reporter.report(0, Severity::Error, "not a card file: it begins with no header line \"#Filename:\" and no card");
    return index;
  }
  Scanner scanner(reporter, index);
  uint64_t number = 0;
  auto scan = [&](const LineBatch& batch) {
    RawLine raw;
    for (const LineBatch::Item& item : batch.items) {
      raw.text = std::string_view(batch.bytes.data() + item.start, item.length);
      raw.end = item.end;
      raw.number = ++number;
      raw.offset = batch.offset + item.start;
      scanner.line(raw, item.facts);
    }
    index.lines = number;
  };
  if (reader.size() <= kFirstBatchBytes) {
    // A file of one first batch: threads would cost more than its lines.
    scan_batches_here(reader, scan);
  } else {
    // Reading the lines and looking at their bytes is most of the work: it
    // runs on threads of their own, batches of lines ahead of the scanner.
    LineBatches batches;
    platform::ThreadCrew crew([&] { batches.stop(); });
    crew.start([&] { read_batches(reader, batches); });
    for (unsigned m = 0; m < kMappers; ++m) crew.start([&] { map_batches(batches); });
    while (std::unique_ptr<LineBatch> batch = batches.take()) {
      scan(*batch);
      batches.give_back(std::move(batch));
    }
    crew.join();
  }
  if (reader.failed()) return index;
  scanner.finish();
  for (uint32_t i = 0; i < index.cards.size(); ++i)
    if (index.cards[i].number >= 0) index.by_number.emplace_back(index.cards[i].number, i);
  std::sort(index.by_number.begin(), index.by_number.end());
  return index;
}

}  // namespace rivuvu::card
