// The memory host's own calls, for the tests and fuzz targets that run whole
// jobs on it: its files, folders, console and shell live in this process
// alone. Compiled only into the memory host's platform library
// (rivuvu_platform_memory). Paths here are host paths, '/'-separated,
// absolute or from the current directory, matched exactly (the program's
// own names go through fs.h, which matches them ignoring case as the POSIX
// host does). The state is shared by all threads; a test resets it first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivuvu::platform::memory_host {

// The running executable's path as the host tells it (so the settings file
// beside it is kExecutable's name with ".DEF"), and the user's settings file.
inline constexpr std::string_view kExecutable = "/bin/rivuvu";
inline constexpr std::string_view kUserSettingsFile = "/home/.config/rivuvu/rivuvu.def";

// Back to the first state: only the root folder "/", which is the current
// directory; no console output, no keys, no shell commands, no write limit,
// and the console no terminal.
void reset();

// A file of these bytes, its folders made as needed; an earlier file of the
// name is replaced. False when a folder on the way is a file or the name is
// a folder.
bool put_file(const std::string& path, std::string_view bytes);
// The folder with its parents; false when a file stands in the way.
bool put_folder(const std::string& path);
// The bytes of a file; nothing for a folder or a missing name.
std::optional<std::string> file_bytes(const std::string& path);
bool is_folder(const std::string& path);
// The names in a folder, sorted bytewise; empty for a missing folder.
std::vector<std::string> list_folder(const std::string& path);
// False when the path names no folder.
bool set_current_directory(const std::string& path);

// The bytes written to standard error and, while the console is a terminal,
// to standard output: the program's own Shift-JIS text, untranscoded.
std::string standard_error();
std::string standard_output();
// A terminal shows colours, clears the screen and gets standard output.
void set_terminal(bool terminal);
// Keys that the console's key reads take in order; once they are used up
// a read gets the end of input (Enter).
void queue_keys(std::string_view keys);

// The command lines the shell was given, in order, as the program wrote
// them (no process is started).
std::vector<std::string> shell_commands();
// Called with each command line as the tool would run, e.g. to write the
// file a tool makes; none by default.
void on_shell_command(std::function<void(const std::string& command)> tool);

// From now on the writes to files store at most `bytes` more bytes in
// total; a write past that stores what fits and fails, as on a full disk.
void fail_writes_after(uint64_t bytes);

}  // namespace rivuvu::platform::memory_host
