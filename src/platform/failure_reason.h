// Why the host refuses a file: in its C library's words as the locale has
// them ("No such file or directory", "Permission denied", "Is a
// directory"), as the program's own Shift-JIS text, for the line that
// follows an error line.
#pragma once

#include <string>

namespace rivuvu::platform {

// Why the file of a program name cannot be opened for reading; empty when
// nothing is found against it now.
std::string why_not_readable(const std::string& name);
// The host's words for a name that is taken ("File exists"), for an
// output that must be new.
std::string why_name_taken();
// Why a file of a program name cannot be made or replaced: the name is a
// folder, or its folder is missing, is no folder, or may not be written;
// empty when nothing is found against it.
std::string why_not_writable(const std::string& name);

}  // namespace rivuvu::platform
