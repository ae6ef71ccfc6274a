// The two directory switches of a run and the release of a job's state.
#pragma once

#include "config/state.h"

namespace rivuvu {

// Changes into the work directory (one trailing separator dropped). An unset
// work directory changes nothing; failures are ignored.
void enter_work_directory(const Run& run);

// Changes back to the start directory: 0 on success, -1 on failure.
int return_to_start_directory(const Run& run);

// Clears the job's paths, lists and titles and the settings' directories.
// The tool commands stay for the next job.
void release_job_state(Run& run);

}  // namespace rivuvu
