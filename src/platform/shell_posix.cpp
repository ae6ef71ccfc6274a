/*
 * Starts /bin/sh with the command turned from CP932 into UTF-8 and blocks until that child ends; a
 * failed start returns silently.
 */
#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

#include "platform/encoding.h"

extern char** environ;

namespace rivuvu::platform {

void run_shell_command(const std::string& command) {
  std::string host_command = command;
  // Bytes that do not convert go to the shell as they stand.
  if (auto utf8 = cp932_to_utf8(command)) host_command = std::move(*utf8);
  char sh[] = "/bin/sh";
  char dash_c[] = "-c";
  char* argv[] = {sh, dash_c, host_command.data(), nullptr};
  // The program ignores the signal of the file-size limit; the command
  // gets the host's default back.
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return;
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGXFSZ);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  const int spawned = ::posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return;
  int status;
  // A signal can interrupt the wait; without the retry the caller would go on while the command
  // still runs.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace rivuvu::platform
