// The portable part of the file system: the program's own rules for names,
// the same on every host.
#include "platform/fs.h"

namespace rivuvu::platform {

bool is_absolute_name(std::string_view name) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (!name.empty() && separator(name[0])) return true;
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return drive && name.size() >= 3 && separator(name[2]);
}

}  // namespace rivuvu::platform
