#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/encoding.h"

extern char** environ;

namespace rivuvu::platform {

void run_shell_command(const std::string& command) {
  std::string host_command = command;
  if (auto utf8 = cp932_to_utf8(command)) host_command = std::move(*utf8);
  char sh[] = "/bin/sh";
  char dash_c[] = "-c";
  char* argv[] = {sh, dash_c, host_command.data(), nullptr};
  pid_t pid;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return;
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace rivuvu::platform
