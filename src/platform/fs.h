// The file system as the program sees it: Shift-JIS names with either
// separator and an optional drive prefix, matched case-insensitively as a DOS
// file system would. Every name is mapped to the host by host_name().
#pragma once

#include <optional>
#include <string>

namespace rivuvu::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The host's name for a program name: the drive prefix dropped (POSIX),
// separators made '/', Shift-JIS transcoded to UTF-8 where it can be, and
// each component that does not exist as written replaced by the entry of its
// folder that matches it ignoring ASCII case. Components with no such entry
// keep the name as written.
std::string host_name(const std::string& name);

// True when a file or folder of that name exists.
bool path_exists(const std::string& name);
// True when the file was removed.
bool remove_file(const std::string& name);
// True when the current directory was changed.
bool change_directory(const std::string& name);
// The current directory as a Shift-JIS string (kept as is when its host name
// does not transcode).
std::string current_directory();
// A host name as the program's Shift-JIS name (kept as is when it does not
// transcode).
std::string program_name_from_host(const std::string& host);

// The host's path of the running executable (its real path where the host
// can tell it, else `argv0` resolved).
std::string executable_path(const char* argv0);

// The settings file's name: the real executable's path with its extension
// replaced by ".DEF", or ".DEF" appended when it has none. `argv0` is used
// only when the host cannot tell the executable's path.
std::string settings_file_name(const char* argv0);

}  // namespace rivuvu::platform
