// The two directory switches of a run, and the @CAT commands that run
// between them.
#pragma once

#include <string>

#include "base/state.h"

namespace rivuvu {

// Changes into the work directory (one trailing separator dropped). An unset
// work directory changes nothing; failures are ignored.
void enter_work_directory(const Run& run);

// Changes back to the start directory: 0 on success, -1 on failure.
int return_to_start_directory(const Run& run);

// Carries out one @CAT line as the job reader hands it over: a merge or
// delete command runs in the start directory and leaves the work directory
// current; any other line does nothing.
void carry_out_cat_line(Run& run, std::string line, std::string written);

}  // namespace rivuvu
