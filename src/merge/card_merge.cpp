#include "merge/card_merge.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/fatal.h"
#include "base/text.h"
#include "card/card_format.h"
#include "config/caution.h"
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

// The running state of one merge and the writing of the renumbered lines.
class CardMerger {
 public:
  CardMerger(const Run& run, platform::TextWriter& head, platform::TextWriter& work)
      : run_(run), head_(head), work_(work) {}

  void merge_input(const Name& name);

 private:
  void count_line_read();
  void merge_read(std::string_view read);
  // Renumbers every code of `text` and writes the result to the work file.
  void write_renumbered(std::string_view text);
  // The renumbered number of a code, with the limit tests and the
  // file-list link of a system card.
  std::string renumbered(const CodeHit& hit);

  const Run& run_;
  platform::TextWriter& head_;
  platform::TextWriter& work_;
  int32_t card_base_ = 1, popup_base_ = 0;
  int32_t card_max_ = 0, popup_max_ = 0;
  uint64_t line_reads_ = 0;
  std::string system_name_;
  // The end of the previous read of the same line, which may hold the
  // beginning of a code.
  std::string carry_;
  std::string segment_;  // the carry and the read after it
  std::string marked_;   // a marked card start line without its marker
};

void CardMerger::merge_input(const Name& input) {
  const std::string& name = input.text;
  platform::TextReader in;
  // A FIFO or a device never ends, or blocks the run: it is no input.
  if (!in.open_regular(as_written(name, input.spelling))) {
    run_.say(name + " is not found.\n");
    return;
  }
  std::string top = padded_number(card_base_, kCardDigits);
  if (top.size() > kCardDigits) too_many_cards();
  const std::string label = padded_name(base_name(name));
  head_.write(std::string(kFileListIndent) + std::string(kLinkMarker) + top + label +
              std::string(kLinkEndMarker));
  run_.say("+ " + label + " : o");

  carry_.clear();
  system_name_.clear();
  std::string_view read;
  while (in.read_view(read, platform::kShortLineBuffer)) merge_read(read);
  if (in.failed()) fatal_error(ErrorKind::FileOpen, name);
  write_renumbered(carry_);
  carry_.clear();

  card_base_ += card_max_ + 1;
  popup_base_ += popup_max_ + 1;
  head_.write('\n');
  run_.say("\n");
}

void CardMerger::count_line_read() {
  ++line_reads_;
  if (line_reads_ % kMergeProgressInterval == 0) run_.say("o");
}

void CardMerger::merge_read(std::string_view read) {
  count_line_read();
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
    work_.write(text.substr(copied, hit->digits_pos - copied));
    work_.write(renumbered(*hit));
    copied = hit->digits_pos + hit->digits_len;
  }
  // The rest of a read that ends its line goes out as a whole line.
  const std::string_view rest = text.substr(copied);
  if (rest.ends_with('\n'))
    work_.write_line(rest.substr(0, rest.size() - 1));
  else if (!rest.empty())
    work_.write(rest);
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
    head_.write(std::string(kFileListIndent) + std::string(kLinkMarker) + value + system_name_ +
                std::string(kLinkEndMarker));
  return value;
}

// The header line, the start of card 000 with two empty lines, the column
// heads and the rule under them.
void write_file_list_start(platform::TextWriter& head) {
  head.write(std::string(kHeaderPrefix) + std::string(kMergedFileName) + "\n");
  head.write(std::string(kCardStartMarker) + padded_number(0, kCardDigits) + "\n\n\n");
  head.write(kFileListColumnHeads);
  head.write(kFileListRule);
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
  write_file_list_start(head);

  CardMerger merger(run, head, work);
  for (const Name& input : inputs) merger.merge_input(input);

  finish_or_fail(work, work_file.text);
  head.write_line(kCardEndLine);
  finish_or_fail(head, head_file.text);

  run.say(kWaitMessage);
  platform::TextWriter out;
  open_or_fail(out, output);
  append_scratch(head, head_file.text, out);
  append_scratch(work, work_file.text, out);
  // Removed before the output takes its name, so an output named like a
  // temporary file survives.
  work.discard();
  head.discard();
  commit_or_fail(out, output);
  run.say(kWaitErasure);
}

}  // namespace rivuvu
