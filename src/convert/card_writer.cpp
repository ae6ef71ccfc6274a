#include "convert/card_writer.h"

#include <algorithm>

#include "base/fatal.h"
#include "base/text.h"
#include "card/card_format.h"
#include "config/caution.h"
#include "convert/card_pieces.h"
#include "convert/document_reads.h"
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

  const CopiedCards copied = copy_into_cards(run, scan, reads, cards, with_source ? &source : nullptr, written);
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
  if (copied.pages_split && !compiler_step_runs(run)) run.say(page_split_warning(run));
  if (!copied.long_lines.empty()) run.say(long_line_warning(run, copied.long_lines));
  say_link_warnings(run, written);
}

}  // namespace rivuvu
