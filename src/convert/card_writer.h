// The second pass over a document: the card file and the source card file.
#pragma once

#include "base/state.h"

namespace rivuvu {

// Reads the job's document again and writes its card file (and its source
// card file when the job names one) from the card table of scan_headings.
void write_cards(Run& run);

}  // namespace rivuvu
