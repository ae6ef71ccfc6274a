// The second pass over a document: the card file and the source card file.
#pragma once

#include "base/state.h"
#include "convert/heading_scan.h"

namespace rivuvu {

// Reads the job's document again and writes its card file (and its source
// card file when the job names one) from what scan_headings found. Ends the
// run with FileOpen when the document is no longer the one scanned.
void write_cards(const Run& run, const ScannedDocument& scan);

}  // namespace rivuvu
