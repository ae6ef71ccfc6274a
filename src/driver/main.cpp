// The rivuvu executable: the options, or else the run of a job file.
#include <clocale>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/user_config.h"

int main(int argc, char** argv) {
  // Without this call the C library stays in the "C" locale, whatever the environment says.
  std::setlocale(LC_ALL, "");
  rivuvu::platform::make_oversized_writes_fail();
  rivuvu::Run run;
  // A host may start a program with argc 0; both calls that take argv0 then get null.
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  run.settings_path = rivuvu::platform::settings_file_name(argv0);
  run.user_settings_path = rivuvu::platform::user_settings_file_name();
  const std::vector<std::string> args = rivuvu::platform::host_arguments(argc, argv);
  rivuvu::platform::HostConsole console;
  // The run only points at this local console, which lives until main returns.
  run.console = &console;
  return rivuvu::run_command_line(run, rivuvu::platform::executable_path(argv0), args);
}
