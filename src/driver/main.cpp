// The rivuvu executable.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/card_commands.h"
#include "driver/job_loop.h"
#include "platform/console.h"
#include "platform/fs.h"

namespace {

constexpr const char* kUsage =
    "Usage: rivuvu JOBFILE\n"
    "       rivuvu --check FILE...   check card files; problems as FILE:LINE: error: TEXT\n"
    "       rivuvu --html FILE DIR   write a card file as web pages into DIR\n"
    "Converts the documents that the job file names into card files.\n"
    "The settings file is read from beside the executable (rivuvu.DEF).\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc >= 2 && rivuvu::is_card_command(argv[1]))
    return rivuvu::run_card_command(std::vector<std::string>(argv + 1, argv + argc));
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", rivuvu::kProgramName, rivuvu::kVersion);
    return 0;
  }
  rivuvu::platform::HostConsole console;
  rivuvu::Run run;
  run.console = &console;
  run.settings_path = rivuvu::platform::settings_file_name(argc > 0 ? argv[0] : nullptr);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return rivuvu::run_program_guarded(run, args);
}
