// "rivuvu --init DOC [JOBFILE]": a first job file for a document.
#pragma once

#include <span>
#include <string>

#include "base/state.h"

namespace rivuvu {

// Writes a job file for the document operands[0] into operands[1], or into
// the file named like the document with ".job"; never over an existing
// file. Says on the run's console what it found. The exit status; errors
// are fatal errors (FileOpen for a document that cannot be read or a job
// file that is there or cannot be written, Else for a document that is
// empty or no text).
int init_job_command(Run& run, std::span<const std::string> operands);

}  // namespace rivuvu
