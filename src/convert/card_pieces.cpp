#include "convert/card_pieces.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/fatal.h"
#include "card/card_format.h"
#include "card/page_count.h"
#include "convert/line_match.h"
#include "convert/line_shaping.h"
#include "platform/worker_threads.h"

namespace rivuvu {
namespace {

// Pieces being filled, copied or written at once, at most: with their
// copies, the memory that the copy takes. Five copy while others wait to
// be written, one is written and one filled.
constexpr size_t kPiecesInFlight = 8;
// Threads that copy pieces, at most; the one that copied the piece to be
// written next writes it, and those after it that are copied.
constexpr unsigned kMostCopiers = 5;
// The memory set aside for what a piece writes to each file: more than
// most pieces write (a text line adds its CR, a card some lines).
constexpr size_t kPieceOutputBytes = 2 * kLongestPiece;

// The copy's state between two reads.
struct CopyState {
  size_t next_entry = 1;  // entry 0's heading is text of the top card
  int64_t open_number = 0;
  int64_t page = 1;  // the open card's next continuation is open_number + page
  card::PageCount page_count;
  int64_t empty_run = 0;
};

// How a read stands to the card table.
enum class Opening {
  None,          // it opens no card
  CloseAndOpen,  // it opens the next card, after the open card's menu
  OpenOnly,      // it opens the next card; the piece before wrote the menu
};

// A piece of the document's text, and what copying it wrote.
struct Piece {
  std::string_view text() const { return {bytes.data(), size}; }

  std::vector<char> bytes;  // the text, at its start
  size_t size = 0;
  ReadStart begins;
  uint64_t reads_after = 0;  // reads of the document once the piece is read
  // Its first read opens the card of start.next_entry; otherwise the piece
  // goes on where the piece before it ended, and `start` is that end.
  bool at_heading = false;
  CopyState start;
  // The next piece begins at a heading, whose card's menu this piece writes;
  // that heading is longer than a text line.
  bool closes_card = false, closing_heading_wraps = false;

  TextBytes cards, source;
  card::CardLinks written;
  CopiedCards found;
  CopyState end;

  // Where the piece is in the line (guarded by the line's mutex): a piece
  // is filled once its sequence is below the count filled.
  uint64_t sequence = 0;
  bool ready = false, claimed = false, copied = false;
};

// True while a rest holds more than a lone line feed.
constexpr bool holds_text(std::string_view rest) { return !rest.empty() && rest != "\n"; }

// The blanks that a title begins with, which a menu link keeps in front of
// its link code.
size_t leading_blanks(std::string_view title) {
  size_t n = 0;
  while (n < title.size() && title[n] == ' ') ++n;
  return n;
}

// Adds a document line to the long lines found, as the warning names them:
// each line once, and no more than one past those it lists.
void add_long_line(std::vector<uint64_t>& lines, uint64_t line) {
  if ((lines.empty() || lines.back() != line) && lines.size() <= kListedLongLines) lines.push_back(line);
}

// Copies pieces into cards, one at a time; each thread that copies has one.
class CardCopier {
 public:
  CardCopier(const Run& run, const CardTable& table, bool with_source)
      : job_(run.job),
        table_(table),
        with_source_(with_source),
        cut_list_(views_of(job_.cut_list)),
        tab_width_(tab_stop_width(job_.tab_width)),
        reads_(run, {}, {}) {}

  // Writes the cards of the piece's reads into its own bytes, links and
  // findings, from its start state; leaves its end state in it.
  void copy(Piece& piece);

 private:
  void copy_read(std::string_view read, uint64_t line, Opening opening);
  void count(size_t bytes);
  void split_page();
  // The open card's menu of its children and its end line.
  void close_card();
  // The start of the card of the next entry.
  void open_card();

  // The piece is not the text that the scan read there.
  [[noreturn]] void not_as_scanned() const;

  const JobState& job_;
  const CardTable& table_;
  const bool with_source_;
  const PrefixList cut_list_;
  const int tab_width_;
  ExpansionBuffer work_;
  CopyState state_;
  CardBytesOutput* out_ = nullptr;
  CopiedCards* found_ = nullptr;
  DocumentReads reads_;
};

void CardCopier::copy(Piece& piece) {
  piece.cards.clear();
  piece.source.clear();
  piece.written.clear();
  piece.found.pages_split = false;
  piece.found.long_lines.clear();
  CardBytesOutput out(piece.cards, with_source_ ? &piece.source : nullptr, &piece.written);
  out_ = &out;
  found_ = &piece.found;
  state_ = piece.start;
  if (!piece.at_heading) out.begin_inside_card();
  reads_.read_part(piece.text(), piece.begins);
  bool first = true;
  std::string_view read;
  while (reads_.next(read)) {
    const bool opens = state_.next_entry < table_.size() &&
                       equals_trimmed(line_text(read), table_[state_.next_entry].title);
    Opening opening = opens ? Opening::CloseAndOpen : Opening::None;
    if (first && piece.at_heading) {
      if (!opens) not_as_scanned();
      opening = Opening::OpenOnly;
    }
    first = false;
    copy_read(read, reads_.text_line(), opening);
  }
  if (reads_.reads_so_far() != piece.reads_after) not_as_scanned();
  if (piece.closes_card) {
    // What the heading's own copy does before it closes the card.
    if (piece.closing_heading_wraps) state_.page_count.add(1);
    close_card();
  }
  piece.end = state_;
  out_ = nullptr;
  found_ = nullptr;
}

void CardCopier::not_as_scanned() const { fatal_error(ErrorKind::FileOpen, dir_text(job_.document_path)); }

void CardCopier::copy_read(std::string_view read, uint64_t line, Opening opening) {
  std::string_view rest = expand_tabs(read, tab_width_, work_);
  bool first_piece = true;
  do {
    if (needs_wrap(rest)) {
      // The extra byte of a wrapped piece never splits a page by itself: it
      // goes to the page that the piece's own count then tests.
      add_long_line(found_->long_lines, line);
      state_.page_count.add(1);
    }
    const std::string_view piece = line_text(cut_piece(rest));
    bool written = !cut_list_.matches(piece);
    if (first_piece && opening != Opening::None) {
      if (opening == Opening::CloseAndOpen) close_card();
      open_card();
    } else {
      count(piece.size() + 1);
    }
    first_piece = false;
    if (piece.empty()) {
      // Empty lines not written still count toward the run and the page.
      if (state_.empty_run >= job_.empty_line_limit) written = false;
      ++state_.empty_run;
    } else {
      state_.empty_run = 0;
    }
    if (written) out_->text_line(piece);
  } while (holds_text(rest));
}

void CardCopier::count(size_t bytes) {
  if (state_.page_count.add(bytes)) split_page();
}

void CardCopier::split_page() {
  const int64_t next = state_.open_number + state_.page;
  out_->continuation_block(next, next - 1);
  ++state_.page;
  state_.page_count.restart();
  found_->pages_split = true;
}

void CardCopier::close_card() {
  const int level = table_[state_.next_entry - 1].level;
  // The children follow the closed card's entry until an entry that is not
  // deeper than it; deeper grandchildren are passed by.
  for (size_t i = state_.next_entry; i < table_.size() && table_[i].level > level; ++i) {
    const CardEntry& child = table_[i];
    if (child.level != level + 1) continue;
    count(child.title.size() + 1);
    const size_t indent = leading_blanks(child.title);
    out_->link(indent, child.number, std::string_view(child.title).substr(indent));
  }
  out_->card_end();
}

void CardCopier::open_card() {
  const CardEntry& opened = table_[state_.next_entry];
  out_->card_start(opened.number);
  state_.open_number = opened.number;
  state_.page = 1;
  state_.page_count.restart();
  ++state_.next_entry;
}

// Adds what a piece found to what the pieces before it found.
void add_found(CopiedCards& all, const CopiedCards& piece) {
  all.pages_split |= piece.pages_split;
  for (const uint64_t line : piece.long_lines) add_long_line(all.long_lines, line);
}

// The pieces on their way: the caller fills them in the document's order,
// copiers copy them on threads of their own and write them out in that
// order. Where no thread can be had, the caller copies and writes each
// piece as it passes it on.
class PieceLine {
 public:
  // For `pieces` pieces: a document of one is copied on the caller's
  // thread, with no thread started and no memory set aside.
  PieceLine(const Run& run, const CardTable& table, platform::TextWriter& cards, platform::TextWriter* source,
            card::CardLinks& written, size_t pieces)
      : run_(run),
        table_(table),
        cards_(cards),
        source_(source),
        written_(written),
        slots_(std::clamp<size_t>(pieces, 1, kPiecesInFlight)) {
    for (size_t i = 0; i < slots_; ++i) {
      pieces_[i] = std::make_unique<Piece>();
      if (pieces < 2) continue;
      // Whole from the start: grown piece by piece, the buffers took more
      // memory the longer the document. Where memory is short, the run
      // then fails here, before any thread starts, rather than later.
      pieces_[i]->bytes.resize(kLongestPiece + kReadBytes);
      pieces_[i]->cards.reserve(kPieceOutputBytes);
      if (source_) pieces_[i]->source.reserve(kPieceOutputBytes);
    }
    auto mine = std::make_unique<CardCopier>(run_, table_, source_ != nullptr);
    if (pieces >= 2) start_threads(pieces);
    (copiers_.empty() ? own_copier_ : helper_) = std::move(mine);
  }

  // The piece that the caller fills now.
  Piece& filling() { return slot(filled_); }
  // Passes the piece filled on; the next is then free to fill.
  void pass_on();
  // Waits until every piece passed on is written.
  CopiedCards finish();

 private:
  Piece& slot(uint64_t sequence) { return *pieces_[sequence % slots_]; }
  // Starts copiers, no more than there are pieces; none where no thread can
  // be had.
  void start_threads(size_t pieces);
  void copy_pieces(CardCopier& copier);
  // Writes the pieces copied next in the document's order, unless another
  // copier does (with mutex_ held, released while it writes).
  void write_copied(std::unique_lock<std::mutex>& lock);
  void write(Piece& piece);
  // The first piece that a copier may take, or null (with mutex_ held).
  Piece* piece_to_copy();
  // Copies a piece that is ready, on the caller's thread, and writes what
  // is due; false when none is ready (with mutex_ held, released while it
  // copies).
  bool help_copy(std::unique_lock<std::mutex>& lock);
  // Gives the piece after `piece` its start when it goes on from it and
  // both are ready for that (with mutex_ held).
  void hand_on_end(const Piece& piece);
  void wake_all();
  void stop();

  const Run& run_;
  const CardTable& table_;
  platform::TextWriter& cards_;
  platform::TextWriter* source_;
  card::CardLinks& written_;
  CopiedCards found_;
  const size_t slots_;  // pieces under way at most
  std::unique_ptr<Piece> pieces_[kPiecesInFlight];
  std::unique_ptr<CardCopier> own_copier_;  // while the caller copies
  std::unique_ptr<CardCopier> helper_;      // the caller's while the copiers copy
  // Made before the threads start, so that a run short of memory fails
  // before any thread does.
  std::vector<std::unique_ptr<CardCopier>> copiers_;

  std::mutex mutex_;
  // A piece is free to fill (the caller waits), ready to copy (the
  // copiers).
  std::condition_variable freed_, readied_;
  uint64_t filled_ = 0;   // pieces filled; the next is being filled
  uint64_t written_count_ = 0;  // pieces written
  bool writing_ = false;  // a copier writes pieces
  bool all_filled_ = false, stopping_ = false;
  platform::ThreadCrew crew_{[this] { stop(); }};  // last: its threads go first
};

void PieceLine::start_threads(size_t pieces) {
  const unsigned processors = std::thread::hardware_concurrency();
  if (processors < 2) return;
  const size_t wanted = std::min<size_t>(std::clamp(processors - 1, 1u, kMostCopiers), pieces);
  while (copiers_.size() < wanted) {
    copiers_.push_back(std::make_unique<CardCopier>(run_, table_, source_ != nullptr));
    CardCopier& copier = *copiers_.back();
    if (!crew_.try_start([this, &copier] { copy_pieces(copier); })) {
      copiers_.pop_back();
      break;
    }
  }
}

void PieceLine::pass_on() {
  if (own_copier_) {
    Piece& piece = filling();
    if (!piece.at_heading && filled_ > 0) piece.start = slot(filled_ - 1).end;
    own_copier_->copy(piece);
    write(piece);
    ++filled_;
    return;
  }
  std::unique_lock lock(mutex_);
  Piece& piece = filling();
  piece.sequence = filled_;
  piece.ready = piece.at_heading || filled_ == 0;
  ++filled_;
  if (!piece.ready && slot(piece.sequence - 1).copied) hand_on_end(slot(piece.sequence - 1));
  if (piece.ready) readied_.notify_one();
  // While no piece is free to fill, the caller copies one that is ready:
  // where the host is slow to run the copiers, it then does their work.
  const auto free_to_fill = [&] { return stopping_ || filled_ < written_count_ + slots_; };
  while (!free_to_fill())
    if (!help_copy(lock)) freed_.wait(lock, free_to_fill);
  if (stopping_) {
    lock.unlock();
    crew_.join();  // throws what stopped a thread
  }
  Piece& next = filling();
  next.ready = next.claimed = next.copied = false;
}

CopiedCards PieceLine::finish() {
  if (!own_copier_) {
    {
      std::unique_lock lock(mutex_);
      all_filled_ = true;
      wake_all();
      const auto all_written = [&] { return stopping_ || written_count_ == filled_; };
      while (!all_written())
        if (!help_copy(lock)) freed_.wait(lock, all_written);
    }
    crew_.join();
  }
  return found_;
}

bool PieceLine::help_copy(std::unique_lock<std::mutex>& lock) {
  Piece* piece = piece_to_copy();
  if (!piece) return false;
  piece->claimed = true;
  lock.unlock();
  helper_->copy(*piece);
  lock.lock();
  piece->copied = true;
  hand_on_end(*piece);
  write_copied(lock);
  return true;
}

void PieceLine::hand_on_end(const Piece& piece) {
  // The next piece is not yet written, so its slot still holds it.
  if (piece.sequence + 1 >= filled_) return;
  Piece& next = slot(piece.sequence + 1);
  if (next.ready) return;
  next.start = piece.end;
  next.ready = true;
  readied_.notify_one();
}

Piece* PieceLine::piece_to_copy() {
  for (uint64_t sequence = written_count_; sequence < filled_; ++sequence) {
    Piece& piece = slot(sequence);
    if (piece.ready && !piece.claimed) return &piece;
  }
  return nullptr;
}

void PieceLine::copy_pieces(CardCopier& copier) {
  std::unique_lock lock(mutex_);
  for (;;) {
    Piece* piece = nullptr;
    // Once all are filled, a piece that none may take yet goes on from one
    // being copied, whose copier then takes it.
    readied_.wait(lock, [&] { return (piece = piece_to_copy()) != nullptr || stopping_ || all_filled_; });
    if (stopping_ || !piece) return;
    piece->claimed = true;
    lock.unlock();
    copier.copy(*piece);
    lock.lock();
    piece->copied = true;
    hand_on_end(*piece);
    write_copied(lock);
  }
}

void PieceLine::write_copied(std::unique_lock<std::mutex>& lock) {
  if (writing_) return;
  writing_ = true;
  while (written_count_ < filled_ && slot(written_count_).copied) {
    Piece& piece = slot(written_count_);
    lock.unlock();
    write(piece);
    lock.lock();
    ++written_count_;
    freed_.notify_one();
  }
  writing_ = false;
}

void PieceLine::write(Piece& piece) {
  cards_.write_as_is(piece.cards.bytes());
  if (source_) source_->write_as_is(piece.source.bytes());
  // A piece that goes on in a card counts that card as its card 0.
  const auto cards_before = static_cast<int64_t>(written_.size());
  written_.append(piece.written, piece.at_heading ? cards_before : cards_before - 1);
  add_found(found_, piece.found);
}

void PieceLine::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  wake_all();
}

void PieceLine::wake_all() {
  freed_.notify_all();
  readied_.notify_all();
}

}  // namespace

CopiedCards copy_into_cards(const Run& run, const ScannedDocument& scan, DocumentReads& reads,
                            platform::TextWriter& cards, platform::TextWriter* source, card::CardLinks& written) {
  PieceLine line(run, scan.cards, cards, source, written, scan.pieces.size());
  const std::vector<PieceStart>& starts = scan.pieces;
  for (size_t i = 0; i < starts.size(); ++i) {
    const PieceStart& start = starts[i];
    const PieceStart* next = i + 1 < starts.size() ? &starts[i + 1] : nullptr;
    const uint64_t end = next ? next->read.position : scan.end;
    Piece& piece = line.filling();
    piece.begins = start.read;
    piece.reads_after = next ? next->read.reads_before : scan.reads;
    piece.at_heading = start.entry > 0;
    piece.start = {};
    piece.start.next_entry = piece.at_heading ? start.entry : 1;
    piece.closes_card = next && next->entry > 0;
    piece.closing_heading_wraps = next && next->wraps;
    piece.size = static_cast<size_t>(end - start.read.position);
    if (piece.bytes.size() < piece.size) piece.bytes.resize(piece.size);
    for (size_t got = 0; got < piece.size;) {
      const size_t n = reads.read_text(piece.bytes.data() + got, piece.size - got);
      // The document is now shorter than the scan found it.
      if (n == 0) fatal_error(ErrorKind::FileOpen, dir_text(run.job.document_path));
      got += n;
    }
    for (uint64_t mark = start.read.reads_before / kReadsPerMark; mark < piece.reads_after / kReadsPerMark; ++mark)
      reads.say_mark();
    line.pass_on();
  }
  CopiedCards copied = line.finish();
  reads.expect_unchanged();
  return copied;
}

}  // namespace rivuvu
