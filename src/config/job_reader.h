// The job file reader: one job (up to the next @NEXT line or the end of the
// file) each time it is called.
#pragma once

#include <string>

#include "base/state.h"

namespace rivuvu {

// Reopens run.job_path, continues after the lines that earlier jobs
// consumed, resets the job's lists and numbers, and reads one job: comment
// lines are printed, cut-list strings, heading patterns and pass-list
// strings stored, @CONFIG and @CAT lines carried out as they are read.
// Returns 1 when the job ended at an @NEXT line, 0 at the end of the file.
int read_job(Run& run);

// The key form of a line: trim_line, squeeze_blanks, upcase.
std::string key_form(std::string line);

}  // namespace rivuvu
