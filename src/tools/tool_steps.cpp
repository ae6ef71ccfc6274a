#include "tools/tool_steps.h"

#include "base/fatal.h"
#include "platform/fs.h"
#include "platform/shell.h"
#include "tools/tree_append.h"

namespace rivuvu {
namespace {

// The name under which the tool finds the file: the file system matches
// names ignoring case and drops a drive prefix, the tool does neither. It is
// handed back in the program's own encoding, as the whole command line is
// transcoded once on its way to the shell.
std::string tool_argument(const std::string& name) {
  std::string host = platform::host_name(name);
  // A name that begins with '-' would be taken for an option by the tool.
  if (!host.empty() && host[0] == '-') host = "./" + host;
  return platform::program_name_from_host(host);
}

}  // namespace

void run_tool(const std::string& command_prefix, const std::string& argument) {
  platform::run_shell_command(command_prefix + platform::quote_for_shell(tool_argument(argument)));
}

void run_tool_steps(const Run& run, const CardTable& cards) {
  const Settings& settings = run.settings;
  const JobState& job = run.job;
  if (compiler_step_runs(run)) {
    run.say("run ZERid\n");
    run_tool(settings.compiler_command, as_written(job.source_path, job.written.source_path));
  }
  // Without a viewer there is no tree to edit or append.
  if (settings.viewer_command.empty()) return;
  run.say("run ZEL\n");
  run_tool(settings.viewer_command, as_written(job.card_path, job.written.card_path));
  // The editor writes to the tree file: one that is not this user's own
  // regular file (another user's, or a link to some other file) is refused
  // before the editor could write through it.
  if (platform::own_file_state(kTreeFileName) == platform::OwnFile::Other)
    fatal_error(ErrorKind::FileOpen, kTreeFileName);
  if (!settings.editor_command.empty()) {
    run.say("run VIR-UVAZIZ\n");
    run_tool(settings.editor_command, kTreeFileName);
  }
  append_tree_file(run, cards);
}

}  // namespace rivuvu
