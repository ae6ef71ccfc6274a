// The user's configuration folder on Windows: %APPDATA%.
#include "platform/user_config.h"

#include <vector>

#include "platform/fs.h"
#include "platform/windows_host.h"

namespace rivuvu::platform {

std::string user_settings_file_name() {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return {};
  std::string folder = windows::utf8_name(std::wstring_view(buf.data(), n));
  // A relative folder would name another one in every start directory.
  const bool absolute = folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
  if (!absolute && !(folder.size() >= 2 && folder[0] == '\\' && folder[1] == '\\')) return {};
  if (folder.back() != '\\' && folder.back() != '/') folder.push_back('\\');
  return program_name_from_host(folder + "rivuvu\\rivuvu.def");
}

}  // namespace rivuvu::platform
