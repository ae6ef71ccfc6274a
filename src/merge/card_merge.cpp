#include "merge/card_merge.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/fatal.h"
#include "base/text.h"
#include "card/card_format.h"
#include "config/caution.h"
#include "platform/byte_scan.h"
#include "platform/encoding.h"
#include "platform/failure_reason.h"
#include "platform/fs.h"
#include "platform/text_file.h"

namespace rivuvu {
namespace {

// A code and its number take at most this many bytes ("^CS" and three
// digits). A caret further from the end of a read than this has its whole
// number within the read.
constexpr size_t kLongestCodeSpan = kCardStartMarker.size() + kCardDigits;

// The name in the header line of a merged card file.
constexpr std::string_view kMergedFileName = "FILES.$$$";
constexpr std::string_view kFileListColumnHeads = "   FileList       System Jamp\n";
constexpr std::string_view kFileListRule = "  --------------+------------------------------\n";
// Three blanks before every link of the file-list card.
constexpr std::string_view kFileListIndent = "   ";

constexpr std::string_view kWaitMessage = "wait...";
constexpr char kProgressMark = 'o';
constexpr std::string_view kWaitErasure = "\b\b\b\b\b\b\b       \b\b\b\b\b\b\b";

[[noreturn]] void too_many_cards() {
  fatal_error(ErrorKind::Else, platform::sjis("カード総数オーバー"));
}

[[noreturn]] void too_many_popups() {
  fatal_error(ErrorKind::Else, platform::sjis("ポップアップ総数オーバー"));
}

using card::padded_number;

// The file name padded with blanks to the file-list width; a longer name
// stays whole.
std::string padded_name(std::string name) {
  if (name.size() < kFileListNameWidth) name.append(kFileListNameWidth - name.size(), ' ');
  return name;
}

// The link of the file-list card to a card, without its line end.
std::string file_list_link(const std::string& number, const std::string& label) {
  return std::string(kFileListIndent) + std::string(kLinkMarker) + number + label + std::string(kLinkEndMarker);
}

// The header line, the start of card 000 with two empty lines, the column
// heads and the rule under them.
std::string file_list_start() {
  return std::string(kHeaderPrefix) + std::string(kMergedFileName) + "\n" + std::string(kCardStartMarker) +
         padded_number(0, kCardDigits) + "\n\n\n" + std::string(kFileListColumnHeads) + std::string(kFileListRule);
}

// The bytes a text takes in a file, every line feed written as CR LF.
uint64_t written_size(std::string_view text) {
  return text.size() + static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')) *
                           (platform::kLineEnd.size() - 1);
}

// The bytes of an input's line of the file-list card without system cards.
uint64_t plain_file_list_line_size(const Name& input) {
  // Every card number of a merge that succeeds has its width.
  const std::string number(kCardDigits, '0');
  return written_size(file_list_link(number, padded_name(base_name(input.text))) + "\n");
}

// The size the head will have at the end when every input after
// inputs[merged] is found and holds the same system cards as it: its line
// of the file-list card took the head from `before` to `after` bytes.
uint64_t foreseen_head_size(const std::vector<Name>& inputs, size_t merged, uint64_t before, uint64_t after) {
  const uint64_t system_links = after - before - plain_file_list_line_size(inputs[merged]);
  uint64_t size = after + written_size(std::string(kCardEndLine) + "\n");
  for (size_t later = merged + 1; later < inputs.size(); ++later)
    size += plain_file_list_line_size(inputs[later]) + system_links;
  return size;
}

// Where the part of a read begins that must wait for the next read: the
// first caret so near the end that its code or number may go on there.
size_t held_back_from(std::string_view segment) {
  size_t start = segment.size() >= kLongestCodeSpan ? segment.size() - (kLongestCodeSpan - 1) : 0;
  size_t caret = segment.find('^', start);
  return caret == std::string_view::npos ? segment.size() : caret;
}

// An output that cannot be written: its name, and the host's reason.
[[noreturn]] void output_failed(const Name& path) {
  fatal_error(ErrorKind::FileOpen, path.text,
              hint_line(platform::why_not_writable(as_written(path.text, path.spelling))));
}

void open_or_fail(platform::TextWriter& writer, const Name& path,
                  platform::TextWriter::Mode mode = platform::TextWriter::Mode::Replace,
                  const platform::WaitNotice& on_wait = {}) {
  if (!writer.open(as_written(path.text, path.spelling), mode, on_wait)) output_failed(path);
}

void commit_or_fail(platform::TextWriter& writer, const Name& path) {
  if (!writer.commit()) output_failed(path);
}

// Finishes a temporary file of the merge, which stays open to be read back.
void finish_or_fail(platform::TextWriter& writer, const std::string& path) {
  if (!writer.finish()) fatal_error(ErrorKind::FileOpen, path);
}

// Copies a temporary file of the merge to the output. They hold line reads,
// which never hold a carriage return, a Ctrl-Z or a zero byte, and the
// merge's own texts, all written with CR LF line ends; so their bytes are
// exactly what copying their line reads would write, and they are copied
// as they are, through the descriptor they were written with.
void append_scratch(const platform::TextWriter& scratch, const std::string& path,
                    platform::TextWriter& out) {
  if (!out.append_scratch_bytes(scratch)) fatal_error(ErrorKind::FileOpen, path);
}

// The running state of one merge and the writing of the renumbered lines
// into `body`.
class CardMerger {
 public:
  CardMerger(const Run& run, platform::TextWriter& head, platform::TextWriter& body)
      : run_(run), head_(head), body_(&body) {}

  // Merges one input; false when it is not found.
  bool merge_input(const Name& name);
  // Where the renumbered lines go from now on.
  void write_lines_into(platform::TextWriter& body) { body_ = &body; }

 private:
  void count_line_reads(uint64_t reads);
  // Lines that are one read each (TextReader::take_plain_lines): those
  // without a code go out as they stand, each one read; a line that may
  // hold one is merged as its read.
  void merge_plain_lines(std::string_view run, uint64_t lines);
  // One plain line, CR LF included, that may hold a code.
  void merge_plain_line(std::string_view line);
  void merge_read(std::string_view read);
  // Renumbers every code of `text` and writes the result into the body.
  void write_renumbered(std::string_view text);
  // The renumbered number of a code, with the limit tests and the
  // file-list link of a system card.
  std::string renumbered(const CodeHit& hit);

  const Run& run_;
  platform::TextWriter& head_;
  platform::TextWriter* body_;
  int32_t card_base_ = 1, popup_base_ = 0;
  int32_t card_max_ = 0, popup_max_ = 0;
  uint64_t line_reads_ = 0;
  uint64_t next_mark_at_ = kMergeProgressInterval;  // the line read of the next progress mark
  std::string system_name_;
  // The end of the previous read of the same line, which may hold the
  // beginning of a code.
  std::string carry_;
  std::string segment_;  // the carry and the read after it
  std::string marked_;   // a marked card start line without its marker
  std::string line_;     // the read of a plain line that may hold a code
};

bool CardMerger::merge_input(const Name& input) {
  const std::string& name = input.text;
  platform::TextReader in;
  // A FIFO or a device never ends, or blocks the run: it is no input.
  if (!in.open_regular(as_written(name, input.spelling))) {
    run_.say(name + " is not found.\n");
    return false;
  }
  std::string top = padded_number(card_base_, kCardDigits);
  if (top.size() > kCardDigits) too_many_cards();
  const std::string label = padded_name(base_name(name));
  head_.write(file_list_link(top, label));
  run_.say("+ " + label + " : o");

  carry_.clear();
  system_name_.clear();
  for (;;) {
    // Plain lines are taken a block at a time, but never while a long
    // line's reads go on with a carry.
    std::string_view read;
    size_t lines = 0;
    if (carry_.empty() && in.take_plain_lines(read, lines, platform::kShortLineBuffer)) {
      merge_plain_lines(read, lines);
      continue;
    }
    if (!in.read_view(read, platform::kShortLineBuffer)) break;
    merge_read(read);
  }
  if (in.failed()) fatal_error(ErrorKind::FileOpen, name);
  write_renumbered(carry_);
  carry_.clear();

  card_base_ += card_max_ + 1;
  popup_base_ += popup_max_ + 1;
  head_.write('\n');
  run_.say("\n");
  return true;
}

void CardMerger::count_line_reads(uint64_t reads) {
  line_reads_ += reads;
  if (line_reads_ < next_mark_at_) return;
  const uint64_t marks = (line_reads_ - next_mark_at_) / kMergeProgressInterval + 1;
  next_mark_at_ += marks * kMergeProgressInterval;
  run_.say(std::string(marks, kProgressMark));
}

void CardMerger::merge_plain_lines(std::string_view run, uint64_t lines) {
  // A plain line is its own read with CR LF for LF, and one without a
  // code is written just as it was read: so the run goes out as it
  // stands up to the next line that may hold a code. Every code that the
  // merge renumbers begins with a caret and C, L or P (a popup link with
  // the L of a link).
  constexpr char kCaret = kCardStartMarker[0];
  // The search looks past the run, into the bytes that follow every view
  // the reader gives.
  static_assert(platform::kFindPairReach <= platform::kLineSlack);
  size_t written = 0;
  for (;;) {
    const size_t rest = run.size() - written;
    const size_t caret = written + platform::find_pair(run.data() + written, rest, kCaret, kCardStartMarker[1],
                                                       kLinkMarker[1], kPopupCodeMarker[1]);
    if (caret == run.size()) break;
    // Every line of the run ends with a line feed, the one before the
    // caret's line among them unless it is the first.
    const size_t line_start = run.substr(0, caret).rfind('\n') + 1;
    const size_t line_end = run.find('\n', caret) + 1;
    if (line_start > written) {
      const std::string_view plain = run.substr(written, line_start - written);
      const uint64_t reads = platform::count_byte(plain.data(), plain.size(), '\n');
      body_->write_as_is(plain);
      count_line_reads(reads);
      lines -= reads;
    }
    merge_plain_line(run.substr(line_start, line_end - line_start));
    --lines;
    written = line_end;
  }
  body_->write_as_is(run.substr(written));
  count_line_reads(lines);
}

void CardMerger::merge_plain_line(std::string_view line) {
  // The line's read is its text and a line feed.
  line_.assign(line.substr(0, line.size() - platform::kLineEnd.size()));
  line_.push_back('\n');
  merge_read(line_);
}

void CardMerger::merge_read(std::string_view read) {
  count_line_reads(1);
  system_name_.clear();
  if (is_marked_card_start(read)) {
    system_name_ = system_name_of(read);
    marked_.assign(read);
    remove_system_marker(marked_);
    read = marked_;
  }
  // A code may be cut by the end of a read: its beginning waits in the
  // carry, so every code is renumbered wherever the reads of a long line
  // end.
  std::string_view segment = read;
  if (!carry_.empty()) {
    segment_.assign(carry_);
    segment_.append(read);
    segment = segment_;
  }
  const bool line_ends = !read.empty() && read.back() == '\n';
  const size_t ready = line_ends ? segment.size() : held_back_from(segment);
  write_renumbered(segment.substr(0, ready));
  carry_.assign(segment.substr(ready));
}

void CardMerger::write_renumbered(std::string_view text) {
  size_t copied = 0;
  for (auto hit = find_next_code(text, 0); hit; hit = find_next_code(text, copied)) {
    body_->write(text.substr(copied, hit->digits_pos - copied));
    body_->write(renumbered(*hit));
    copied = hit->digits_pos + hit->digits_len;
  }
  // The rest of a read that ends its line goes out as a whole line.
  const std::string_view rest = text.substr(copied);
  if (rest.ends_with('\n'))
    body_->write_line(rest.substr(0, rest.size() - 1));
  else if (!rest.empty())
    body_->write(rest);
}

std::string CardMerger::renumbered(const CodeHit& hit) {
  switch (hit.kind) {
    case CodeKind::CardStart:
      card_max_ = std::max(card_max_, hit.number);
      if (card_max_ + card_base_ >= kMergedCardLimit) too_many_cards();
      break;
    case CodeKind::Popup:
      popup_max_ = std::max(popup_max_, hit.number);
      if (popup_max_ + popup_base_ >= kMergedPopupLimit) too_many_popups();
      break;
    default:
      break;
  }
  const bool card = is_card_kind(hit.kind);
  const size_t width = code_width(hit.kind);
  std::string value = padded_number(hit.number + (card ? card_base_ : popup_base_), width);
  // A wider value cannot be written in the field without making it name
  // another card or popup.
  if (value.size() > width) {
    if (card) too_many_cards();
    too_many_popups();
  }
  if (card && !system_name_.empty())
    head_.write(file_list_link(value, system_name_));
  return value;
}

}  // namespace

void merge_card_files(const Run& run, const std::string& output_name,
                      const std::vector<std::string>& input_names) {
  std::vector<Name> inputs;
  for (const std::string& name : input_names) inputs.push_back({name, name});
  merge_card_files(run, Name{output_name, output_name}, inputs);
}

void merge_card_files(const Run& run, const Name& output, const std::vector<Name>& inputs) {
  using Mode = platform::TextWriter::Mode;
  run.say("[ " + output.text + " ]\n");
  const Settings& s = run.settings;
  const Name work_dir{dir_text(s.work_dir), as_written(s.work_dir, s.written.work_dir)};
  const Name head_file{work_dir.text + std::string(kHeadFileName),
                       work_dir.spelling + std::string(kHeadFileName)};
  const Name work_file{work_dir.text + std::string(kWorkFileName),
                       work_dir.spelling + std::string(kWorkFileName)};
  // The head file is locked first, so a second merge in this work
  // directory waits here until the first has removed both files.
  platform::TextWriter head, work;
  open_or_fail(head, head_file, Mode::Scratch, waiting_notice(run, head_file.text));
  open_or_fail(work, work_file, Mode::Scratch);
  head.write(file_list_start());

  // The renumbered lines go into the work file until an input has been
  // merged, then straight into the output, behind room for the head and
  // the work file, so that most of them are written once. The room takes
  // the head as it will be when each later input holds the same system
  // cards as the first, as card files made alike do, and is filled at the
  // end when that holds. An output that cannot be had then is opened again
  // at the end, where its failure is told.
  platform::TextWriter out;
  bool output_tried = false;
  uint64_t room = 0;
  CardMerger merger(run, head, work);
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto head_before = static_cast<uint64_t>(head.size());
    if (!merger.merge_input(inputs[i]) || output_tried) continue;
    output_tried = true;
    const uint64_t head_size = foreseen_head_size(inputs, i, head_before, static_cast<uint64_t>(head.size()));
    room = head_size + static_cast<uint64_t>(work.size());
    if (!out.open(as_written(output.text, output.spelling)) || !out.leave_room(room)) {
      out.discard();
      continue;
    }
    // The work file is whole now, and goes into its place at once, so
    // that it is stored with the lines after it.
    finish_or_fail(work, work_file.text);
    if (!out.place_scratch_bytes(work, head_size)) fatal_error(ErrorKind::FileOpen, work_file.text);
    merger.write_lines_into(out);
  }

  if (work.is_open()) finish_or_fail(work, work_file.text);
  head.write_line(kCardEndLine);
  finish_or_fail(head, head_file.text);

  run.say(kWaitMessage);
  platform::TextWriter copy;
  platform::TextWriter* result = &out;
  if (out.is_open() && static_cast<uint64_t>(head.size() + work.size()) == room) {
    if (!out.place_scratch_bytes(head, 0)) fatal_error(ErrorKind::FileOpen, head_file.text);
  } else {
    // A head of another size (other system cards, an input not found) is
    // copied into a new output with the lines after it.
    result = &copy;
    open_or_fail(copy, output);
    append_scratch(head, head_file.text, copy);
    append_scratch(work, work_file.text, copy);
    if (out.is_open()) {
      if (!copy.append_written_bytes(out, room)) output_failed(output);
      out.discard();
    }
  }
  // Removed before the output takes its name, so an output named like a
  // temporary file survives.
  work.discard();
  head.discard();
  commit_or_fail(*result, output);
  run.say(kWaitErasure);
}

}  // namespace rivuvu
