// The first pass over a document: the card table.
#pragma once

#include "base/state.h"

namespace rivuvu {

// Reads the job's document and replaces run.job.cards with one entry per
// heading line, numbered with the forecast continuation pages counted in.
void scan_headings(Run& run);

}  // namespace rivuvu
