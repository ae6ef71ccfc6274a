// The file system as the program sees it: Shift-JIS names with either
// separator and an optional drive prefix, looked up as the user spelt them
// and else matched ignoring case, as a DOS file system would. Every name is
// mapped to the host by find_host_name().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivuvu::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The host's name for a program name as the user spelt it: the drive prefix
// dropped (POSIX), separators made '/', Shift-JIS transcoded to UTF-8 where
// it can be, and each component that does not exist as written replaced by
// the one entry of its folder that matches it ignoring ASCII case.
// Components with no such entry keep the spelling, so a new file gets it.
// Nothing when a component matches several entries that differ only in case.
std::optional<std::string> find_host_name(const std::string& name);
// The same, for a name that is only handed on (to a tool): a name that
// matches several entries is given as written.
std::string host_name(const std::string& name);
// True when some component of the name matches several entries that differ
// only in case.
bool name_is_ambiguous(const std::string& name);

// True for a name that begins with a separator, or a drive and a separator.
bool is_absolute_name(std::string_view name);

// What a file of a fixed name is: missing, a regular file of the user who
// runs the program with one link, or anything else (a link, a hard link
// of another file, a folder, a device, another user's file, a name that
// matches several entries).
enum class OwnFile { Missing, Own, Other };
OwnFile own_file_state(const std::string& name);

// True when a file or folder of that name exists.
bool path_exists(const std::string& name);
// True when the file was removed (a link is removed, not followed; never
// through another user's link in a folder that others can write).
bool remove_file(const std::string& name);
// True when the current directory was changed; never through another
// user's link in a folder that others can write (see text_writer.h).
bool change_directory(const std::string& name);
// Selects the drive of a letter (A to Z, in either case) as DOS did: its own
// current directory becomes the current directory. True when it was
// selected; POSIX has no drives, and nothing is done there.
bool select_drive(char letter);
// The current directory as a Shift-JIS string (kept as is when its host name
// does not transcode).
std::string current_directory();
// A host name as the program's Shift-JIS name (kept as is when it does not
// transcode).
std::string program_name_from_host(const std::string& host);

// Makes a write past the host's limit on a file's size (ulimit -f) fail
// as a write to a full disk fails, instead of ending the process with a
// signal; the commands the program runs get the host's default again.
void make_oversized_writes_fail();

// The host's path of the running executable (its real path where the host
// can tell it, else `argv0` resolved).
std::string executable_path(const char* argv0);

// The command-line arguments after the program's name, as host text (UTF-8
// on Windows, taken from the wide command line so that any name arrives
// whole; argv as it is elsewhere).
std::vector<std::string> host_arguments(int argc, char** argv);

// Where the README of the installation that holds `executable` (a path of
// executable_path()) lies: below its prefix where the program is installed
// into a bin folder, beside the program where it is unpacked as one folder.
std::string readme_path(const std::string& executable);

// The settings file's name: the real executable's path with its extension
// replaced by ".DEF", or ".DEF" appended when it has none. `argv0` is used
// only when the host cannot tell the executable's path.
std::string settings_file_name(const char* argv0);

}  // namespace rivuvu::platform
