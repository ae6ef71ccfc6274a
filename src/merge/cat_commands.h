// The @CAT section: merge (CAT=) and delete (DEL=) commands, carried out as
// the job file is read.
#pragma once

#include <string>

#include "config/state.h"

namespace rivuvu {

// Carries out one @CAT line (already trimmed and upper-cased); its blanks
// are removed in place. A line with neither key does nothing.
void handle_cat_line(Run& run, std::string& line);

}  // namespace rivuvu
