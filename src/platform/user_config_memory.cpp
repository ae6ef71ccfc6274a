// The memory host's user configuration: a fixed file of its tree.
#include "platform/user_config.h"

#include "platform/fs.h"
#include "platform/memory_host.h"

namespace rivuvu::platform {

std::string user_settings_file_name() {
  return program_name_from_host(std::string(memory_host::kUserSettingsFile));
}

}  // namespace rivuvu::platform
