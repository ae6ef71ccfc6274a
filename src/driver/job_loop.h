// The program: banner, argument check, the job loop and the end of a run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/state.h"

namespace rivuvu {

inline constexpr const char* kProgramName = "RIVuvu";
// RIVUVU_VERSION comes from the build, which takes it from the project.
inline constexpr const char* kVersion = "v" RIVUVU_VERSION;

// Runs the program for the arguments after the program name. Fills
// run.start_dir and run.job_path; run.settings_path and run.console must be
// set. Returns the exit status of a normal run (0, or 255 when the return to
// the start directory fails); a fatal error is thrown.
int run_program(Run& run, const std::vector<std::string>& args);

// Runs `body` (a command) with its fatal errors handled as the program ends
// on them: the error line and its note through the run's console, the start
// directory again (when the run has one), and the error's status. Without
// an error, the status that `body` returns.
int run_guarded(Run& run, const std::function<int()>& body);

// run_program under run_guarded.
int run_program_guarded(Run& run, const std::vector<std::string>& args);

// Runs one job whose job file has been read: the source and destination
// lines, the conversion and the tools, when the job names a document.
void convert_job_document(Run& run);

}  // namespace rivuvu
