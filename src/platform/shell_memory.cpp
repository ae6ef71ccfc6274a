// The memory host's shell: each command line is recorded and handed to the
// tool that the state names, if any; no process is started.
#include "platform/shell.h"

#include <functional>

#include "platform/memory_state.h"

namespace rivuvu::platform {

void run_shell_command(const std::string& command) {
  std::function<void(const std::string&)> tool;
  {
    memory::Lock lock;
    memory::state().shell_commands.push_back(command);
    tool = memory::state().tool;
  }
  if (tool) tool(command);
}

}  // namespace rivuvu::platform
