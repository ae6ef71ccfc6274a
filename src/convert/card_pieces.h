// The body of the card file and the source card file: the document's reads
// copied into cards, in pieces that several threads copy at once and that
// are written out in the document's order.
#pragma once

#include <cstdint>
#include <vector>

#include "base/state.h"
#include "card/card_links.h"
#include "card/card_table.h"
#include "convert/document_reads.h"
#include "convert/heading_scan.h"
#include "platform/text_writer.h"

namespace rivuvu {

// What the copy found that the run warns of.
struct CopiedCards {
  bool pages_split = false;
  // The first document lines that were cut (one more than a warning lists,
  // when there are more).
  std::vector<uint64_t> long_lines;
};

// The document lines that the long-line warning names, at most.
inline constexpr size_t kListedLongLines = 10;

// Copies the document that `reads` has just opened into cards, in the
// pieces that the scan found: a new card at each heading of the card table
// (a read equal to its title), after a menu of its children; continuation
// cards whenever a page's counted bytes reach the limit. The top card is
// open when it begins and the last card is left open. Writes to `cards`
// and, when not null, `source`, and adds every card and link written to
// `written`; the bytes are those of a copy of one read after the other,
// whatever the threads. Gives the progress marks of the reads. Ends the
// run with FileOpen when the document is not the one scanned.
CopiedCards copy_into_cards(const Run& run, const ScannedDocument& scan, DocumentReads& reads,
                            platform::TextWriter& cards, platform::TextWriter* source, card::CardLinks& written);

}  // namespace rivuvu
