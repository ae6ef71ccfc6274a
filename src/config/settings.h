// The settings file: tool commands, the four directories and the continue
// flag, read again at the start of every job.
#pragma once

#include "base/state.h"

namespace rivuvu {

// Reads the settings file into run.settings: run.settings_path, or
// run.user_settings_path when that cannot be opened. The directories start
// unset and the continue flag at 1; the tool commands keep what an earlier
// reading set unless a line sets them again. A missing file is no error;
// after a file was read, every directory it left unset gets the directory
// default.
void read_settings_file(Run& run);

// The settings file that read_settings_file would read now, or nothing.
std::optional<std::string> settings_file_in_use(const Run& run);

// The start directory without one trailing separator, then one separator.
std::string directory_default(const Run& run);

}  // namespace rivuvu
