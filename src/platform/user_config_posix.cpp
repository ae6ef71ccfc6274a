#include "platform/user_config.h"

#include <cstdlib>

#include "platform/fs.h"

namespace rivuvu::platform {
namespace {

constexpr const char* kSettingsInConfigFolder = "rivuvu/rivuvu.def";
constexpr const char* kConfigFolderInHome = ".config";

// A relative XDG_CONFIG_HOME would name another folder in every directory
// the program is started in, so only an absolute one counts.
bool names_absolute_folder(const char* value) { return value != nullptr && value[0] == '/'; }

std::string in_folder(std::string folder, const char* name) {
  if (folder.back() != '/') folder.push_back('/');
  return folder + name;
}

}  // namespace

std::string user_settings_file_name() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (names_absolute_folder(xdg))
    return program_name_from_host(in_folder(xdg, kSettingsInConfigFolder));
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return program_name_from_host(
      in_folder(in_folder(home, kConfigFolderInHome), kSettingsInConfigFolder));
}

}  // namespace rivuvu::platform
