// The tree editor's file added to the end of the card file.
#pragma once

#include "base/state.h"
#include "card/card_table.h"

namespace rivuvu {

// Appends the tree file of the current directory to the job's card file,
// with a continuation block wherever a page of it reaches the page limit,
// numbered on from the last card of the table.
// The card file is rebuilt beside itself and replaced only when complete, so
// a failure leaves it as it was. Ends the run with FileOpen when the tree
// file or the card file cannot be read or the new card file not written.
void append_tree_file(const Run& run, const CardTable& cards);

}  // namespace rivuvu
