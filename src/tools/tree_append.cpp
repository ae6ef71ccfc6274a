#include "tools/tree_append.h"

#include "base/fatal.h"
#include "card/card_format.h"
#include "card/page_count.h"
#include "platform/text_file.h"
#include "tools/tool_steps.h"

namespace rivuvu {
namespace {

using platform::TextReader;
using platform::TextWriter;

// The card file as the card writer left it. Its lines are copied through
// the text reader and writer, which give back what the card writer wrote.
void copy_card_file(const std::string& spelling, const std::string& card_path, TextWriter& out) {
  TextReader card;
  if (!card.open(spelling)) fatal_error(ErrorKind::FileOpen, card_path);
  std::string line;
  while (card.read_line(line, platform::kLineBuffer)) out.write(line);
  if (card.failed()) fatal_error(ErrorKind::FileOpen, card_path);
}

// The tree text, split into pages: a page closes before the read that
// brings its count to the limit, and that read opens the next page.
void copy_tree_pages(TextReader& tree, int64_t last_card, TextWriter& out) {
  int64_t page = 1;
  card::PageCount page_count;
  std::string line;
  while (tree.read_line(line, platform::kShortLineBuffer)) {
    if (page_count.add(line.size() + 1)) {
      write_continuation_block(out, last_card + page + 2, last_card + page + 1, NumberForm::Plain);
      ++page;
      page_count.restart();
    }
    out.write(line);
  }
  if (tree.failed()) fatal_error(ErrorKind::FileOpen, kTreeFileName);
}

}  // namespace

void append_tree_file(const Run& run, const CardTable& cards) {
  TextReader tree;
  // Only this user's own file, never through a link: in a shared work
  // folder anyone may have put a file of that name there.
  if (!tree.open_own(kTreeFileName)) fatal_error(ErrorKind::FileOpen, kTreeFileName);
  const std::string& card_path = dir_text(run.job.card_path);
  const std::string& card_spelling = as_written(run.job.card_path, run.job.written.card_path);
  TextWriter out;
  if (!out.open(card_spelling, TextWriter::Mode::Replace)) fatal_error(ErrorKind::FileOpen, card_path);
  copy_card_file(card_spelling, card_path, out);
  copy_tree_pages(tree, last_card_number(cards), out);
  if (!out.commit()) fatal_error(ErrorKind::FileOpen, card_path);
}

}  // namespace rivuvu
