// The two directory switches of a run.
#pragma once

#include "base/state.h"

namespace rivuvu {

// Changes into the work directory (one trailing separator dropped). An unset
// work directory changes nothing; failures are ignored.
void enter_work_directory(const Run& run);

// Changes back to the start directory: 0 on success, -1 on failure.
int return_to_start_directory(const Run& run);

}  // namespace rivuvu
