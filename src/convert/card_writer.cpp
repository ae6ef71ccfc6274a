#include "convert/card_writer.h"

#include <algorithm>

#include "base/fatal.h"
#include "base/text.h"
#include "card/card_format.h"
#include "card/page_count.h"
#include "config/caution.h"
#include "convert/document_reads.h"
#include "convert/line_match.h"
#include "convert/line_shaping.h"
#include "platform/encoding.h"
#include "platform/failure_reason.h"

namespace rivuvu {
namespace {

constexpr std::string_view kWriterMark = "o";

// The detail of the error for a job that names a document and no card file.
constexpr std::string_view kNoCardFileDetail = "(no KMX= in the job)";

std::string page_split_warning(const Run& run) {
  static const std::string text = platform::sjis(
      "ＫＭＸ仕様を越えたので自動分割したページがあります.\n"
      "     動作安定のためにソースファイルを作成し,コンパイルすることを薦めます.");
  return caution_text(run, text);
}

// The document lines that the long-line warning names, at most.
constexpr size_t kListedLongLines = 10;

// The warning, and a line naming the document's first long lines.
std::string long_line_warning(const Run& run, const std::vector<uint64_t>& lines) {
  static const std::string text = platform::sjis(
      "ＫＭＸ仕様を越えたので自動改行した行があります.\n"
      "     80行を越えている行をＤＯＣファイルで確認して下さい.");
  std::string listed = platform::sjis("行 ");
  for (size_t i = 0; i < lines.size() && i < kListedLongLines; ++i) {
    if (i > 0) listed += ", ";
    listed += std::to_string(lines[i]);
  }
  if (lines.size() > kListedLongLines) listed += platform::sjis(", …");
  return caution_text(run, text) + hint_line(listed);
}

// A file of the job that cannot be written: its path, and the host's reason.
[[noreturn]] void output_failed(const std::string& path, const std::string& spelling) {
  fatal_error(ErrorKind::FileOpen, path, hint_line(platform::why_not_writable(spelling)));
}

// The warnings of what a reader of the card file would find in it: cards
// that share a number, numbers past 999 and cards that no link reaches.
// Shared numbers are mended by a compiler run, when one follows.
void say_link_warnings(const Run& run, card::CardLinks& written) {
  written.index_numbers();
  const auto count_of = [](const auto& cards) { return std::to_string(cards - 1); };
  if (!compiler_step_runs(run)) {
    size_t sharing = 0;
    int first = -1;
    uint32_t first_card = card::kNoCard;
    for (const card::SharedNumber& shared : card::shared_numbers(written)) {
      sharing += shared.cards.size();
      // The number of the first card in file order that shares one.
      if (shared.cards.front().second < first_card) {
        first_card = shared.cards.front().second;
        first = shared.number;
      }
    }
    if (sharing > 0) {
      const std::string compile =
          run.job.source_path
              ? "rivuvu --compile " + as_written(run.job.source_path, run.job.written.source_path) + " "
              : std::string("rivuvu --compile ");
      run.say(caution_text(run, platform::sjis("番号が重なるカードがあります (カード ") + card::padded_number(first) +
                                    platform::sjis(" ほか ") + count_of(sharing) + platform::sjis(" 枚). ") + compile +
                                    platform::sjis("で番号を付け直せます.")));
    }
  }
  int highest = 0;
  for (uint32_t c = 0; c < written.size(); ++c) highest = std::max(highest, written.number(c));
  if (highest > card::kLastCardNumber)
    run.say(caution_text(run, platform::sjis("カード番号が 999 を越えました (最大 ") + std::to_string(highest) +
                                  platform::sjis("). KMX のカードは 1000 枚までです.")));
  const std::vector<bool> reached = card::reached_from_top(written);
  const auto unreached = static_cast<size_t>(std::count(reached.begin(), reached.end(), false));
  if (unreached > 0) {
    const auto first = static_cast<uint32_t>(std::find(reached.begin(), reached.end(), false) - reached.begin());
    run.say(caution_text(run, platform::sjis("どのリンクからもたどれないカードがあります (カード ") +
                                  card::padded_number(written.number(first)) + platform::sjis(" ほか ") +
                                  count_of(unreached) + platform::sjis(" 枚).")));
  }
}

// True while a rest holds more than a lone line feed.
constexpr bool holds_text(std::string_view rest) { return !rest.empty() && rest != "\n"; }

// The blanks that a title begins with, which a menu link keeps in front of
// its link code.
size_t leading_blanks(std::string_view title) {
  size_t n = 0;
  while (n < title.size() && title[n] == ' ') ++n;
  return n;
}

std::vector<std::string_view> views_of(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// Copies the document's reads into cards: a new card at each heading of the
// card table, after a menu of its children; continuation cards whenever a
// page's counted bytes reach the limit.
class CardCopier {
 public:
  CardCopier(const JobState& job, const CardTable& cards, CardOutput& out)
      : job_(job),
        cards_(cards),
        out_(out),
        cut_list_(views_of(job.cut_list)),
        tab_width_(tab_stop_width(job.tab_width)) {}

  // Copies one read of document line `line`.
  void copy(std::string_view read, uint64_t line);

  bool pages_split() const { return pages_split_; }
  bool lines_wrapped() const { return !long_lines_.empty(); }
  // The first document lines that were cut (one more than the warning
  // lists, when there are more).
  const std::vector<uint64_t>& long_lines() const { return long_lines_; }

 private:
  bool opens_next_card(std::string_view read) const {
    return next_entry_ < cards_.size() &&
           equals_trimmed(line_text(read), cards_[next_entry_].title);
  }
  void count(size_t bytes);
  void split_page();
  void change_card();

  const JobState& job_;
  const CardTable& cards_;
  CardOutput& out_;
  const PrefixList cut_list_;
  const int tab_width_;
  ExpansionBuffer work_;
  size_t next_entry_ = 1;  // entry 0's heading is text of the top card
  int64_t open_number_ = 0;
  int64_t page_ = 1;  // the open card's next continuation is open_number_ + page_
  card::PageCount page_count_;
  int64_t empty_run_ = 0;
  bool pages_split_ = false;
  std::vector<uint64_t> long_lines_;
};

void CardCopier::copy(std::string_view read, uint64_t line) {
  std::string_view rest = expand_tabs(read, tab_width_, work_);
  bool first_piece = true;
  do {
    if (needs_wrap(rest)) {
      // The extra byte of a wrapped piece never splits a page by itself: it
      // goes to the page that the piece's own count then tests.
      if ((long_lines_.empty() || long_lines_.back() != line) && long_lines_.size() <= kListedLongLines)
        long_lines_.push_back(line);
      page_count_.add(1);
    }
    const std::string_view piece = line_text(cut_piece(rest));
    bool written = !cut_list_.matches(piece);
    if (first_piece && opens_next_card(read))
      change_card();
    else
      count(piece.size() + 1);
    first_piece = false;
    if (piece.empty()) {
      // Empty lines not written still count toward the run and the page.
      if (empty_run_ >= job_.empty_line_limit) written = false;
      ++empty_run_;
    } else {
      empty_run_ = 0;
    }
    if (written) out_.text_line(piece);
  } while (holds_text(rest));
}

void CardCopier::count(size_t bytes) {
  if (page_count_.add(bytes)) split_page();
}

void CardCopier::split_page() {
  const int64_t next = open_number_ + page_;
  out_.continuation_block(next, next - 1);
  ++page_;
  page_count_.restart();
  pages_split_ = true;
}

void CardCopier::change_card() {
  const CardTable& cards = cards_;
  const int level = cards[next_entry_ - 1].level;
  // The children follow the closed card's entry until an entry that is not
  // deeper than it; deeper grandchildren are passed by.
  for (size_t i = next_entry_; i < cards.size() && cards[i].level > level; ++i) {
    const CardEntry& child = cards[i];
    if (child.level != level + 1) continue;
    count(child.title.size() + 1);
    const size_t indent = leading_blanks(child.title);
    out_.link(indent, child.number, std::string_view(child.title).substr(indent));
  }
  out_.card_end();
  const CardEntry& opened = cards[next_entry_];
  out_.card_start(opened.number);
  open_number_ = opened.number;
  page_ = 1;
  page_count_.restart();
  ++next_entry_;
}

}  // namespace

void write_cards(const Run& run, const ScannedDocument& scan) {
  const JobState& job = run.job;
  DocumentReads reads(run, scan.code, kWriterMark);
  // The card table holds the headings of the document the scan read; a
  // document replaced or changed since then would get menus that link to
  // cards never written.
  reads.expect_opened_as(scan.stamp);
  if (!job.card_path) fatal_error(ErrorKind::FileOpen, std::string(kNoCardFileDetail));
  const std::string& card_path = *job.card_path;
  const std::string& card_spelling = as_written(job.card_path, job.written.card_path);
  platform::TextWriter cards;
  if (!cards.open(card_spelling)) output_failed(card_path, card_spelling);
  platform::TextWriter source;
  const bool with_source = job.source_path.has_value();
  const std::string& source_spelling = as_written(job.source_path, job.written.source_path);
  if (with_source && !source.open(source_spelling)) output_failed(*job.source_path, source_spelling);

  card::CardLinks written;
  CardOutput out(cards, with_source ? &source : nullptr, &written);
  out.header(base_name(*job.document_path));
  out.card_start(0);
  run.console->out("\r");
  run.say(kWriterMark);

  CardCopier copier(job, scan.cards, out);
  std::string_view read;
  while (reads.next(read)) copier.copy(read, reads.text_line());
  reads.expect_read_to(scan.end);
  out.card_end();

  // Both files are complete on disk before either replaces its earlier
  // version, so a failed write leaves both old. Another run that writes the
  // same files waits for the lock, so the pair that stays comes from one
  // run. Only a crash between the two renames leaves the new source card
  // file beside the old card file.
  if (with_source && !source.finish()) output_failed(*job.source_path, source_spelling);
  if (!cards.finish()) output_failed(card_path, card_spelling);
  // The progress marks' line ends before a wait for the lock is told.
  run.say("\n");
  {
    const platform::PublishLock lock(card_spelling, waiting_notice(run, card_path));
    if (with_source && !source.publish()) output_failed(*job.source_path, source_spelling);
    if (!cards.publish()) output_failed(card_path, card_spelling);
  }
  if (copier.pages_split() && !compiler_step_runs(run)) run.say(page_split_warning(run));
  if (copier.lines_wrapped()) run.say(long_line_warning(run, copier.long_lines()));
  say_link_warnings(run, written);
}

}  // namespace rivuvu
