// The job file reader: one job (up to the next @NEXT line or the end of the
// file) each time it is called.
#pragma once

#include <functional>
#include <string>

#include "base/state.h"

namespace rivuvu {

// Is handed each line of the @CAT section at the moment it is read: trimmed
// and upper-cased, and the same line as the user spelt it. The reader knows
// nothing of what the line does.
using CatLineHandler = std::function<void(Run& run, std::string line, std::string written)>;

// Reopens run.job_path, continues after the lines that earlier jobs
// consumed, clears the job, and reads one job: comment lines are printed,
// cut-list strings, heading patterns and pass-list strings stored, @CONFIG
// lines applied and @CAT lines handed to `on_cat_line` as they are read.
// Returns 1 when the job ended at an @NEXT line, 0 at the end of the file.
int read_job(Run& run, const CatLineHandler& on_cat_line);

// The key form of a line: trim_line, squeeze_blanks, upcase.
std::string key_form(std::string line);

}  // namespace rivuvu
