// The tree editor's file added to the end of the card file.
#pragma once

#include "base/state.h"

namespace rivuvu {

// The card number after which the tree's continuation cards are numbered:
// the last card of the card table, or the top card 000 when the document
// had no heading.
int32_t last_card_number(const JobState& job);

// Appends the tree file of the current directory to the job's card file,
// with a continuation block wherever a page of it reaches the page limit.
// The card file is rebuilt beside itself and replaced only when complete, so
// a failure leaves it as it was. Ends the run with FileOpen when the tree
// file or the card file cannot be read or the new card file not written.
void append_tree_file(Run& run);

}  // namespace rivuvu
