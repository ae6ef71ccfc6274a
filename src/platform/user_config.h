// Where the user's own configuration lies when the program is installed.
#pragma once

#include <string>

namespace rivuvu::platform {

// The settings file in the user's configuration folder, as a program name:
// $XDG_CONFIG_HOME/rivuvu/rivuvu.def, or $HOME/.config/rivuvu/rivuvu.def
// when XDG_CONFIG_HOME is unset, empty or not an absolute path. Empty when
// neither variable names a folder.
std::string user_settings_file_name();

}  // namespace rivuvu::platform
