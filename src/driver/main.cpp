// The rivuvu executable: the options, or else the run of a job file.
#include <clocale>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "driver/card_commands.h"
#include "driver/job_loop.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/user_config.h"

namespace {

using Operands = std::span<const std::string>;

// What an option may look at: the run's settings paths and the host's path
// of the executable.
struct Invocation {
  const rivuvu::Run& run;
  std::string executable;
};

// One option of the command line. It is taken when the first argument is
// one of its names and the arguments after it number between min_operands
// and max_operands; otherwise the command line is wrong.
struct Option {
  std::string_view short_name;  // empty when it has none
  std::string_view long_name;
  size_t min_operands, max_operands;
  int (*run)(const Invocation& invocation, Operands operands);
};

std::string host_text(const std::string& sjis_name) {
  return rivuvu::platform::cp932_to_utf8(sjis_name).value_or(sjis_name);
}

int show_help(const Invocation& invocation, Operands) {
  const rivuvu::Run& run = invocation.run;
  const std::optional<std::string> in_use = rivuvu::settings_file_in_use(run);
  const std::string user_file =
      run.user_settings_path.empty() ? "(none: neither XDG_CONFIG_HOME nor HOME is set)"
                                     : host_text(run.user_settings_path);
  std::printf(
      "RIVuvu converts Shift-JIS plain-text documents into card-based hypertext\n"
      "in the KMX card format. A job file names each document, its card file and\n"
      "its heading patterns; it can also merge card files and delete files.\n"
      "\n"
      "Usage: rivuvu JOBFILE\n"
      "       rivuvu --check FILE...\n"
      "       rivuvu --html FILE DIR\n"
      "       rivuvu --compile FILE [OUT]\n"
      "\n"
      "  JOBFILE          the job file to run (a name that begins with '-' is given\n"
      "                   as ./-name)\n"
      "  --check FILE...  check card files; each problem is shown as\n"
      "                   FILE:LINE: error: TEXT (or warning), then a summary\n"
      "                   line per file; status 1 when a file has an error\n"
      "  --html FILE DIR  write a card file as web pages into DIR (index.html is\n"
      "                   card 000, contents.html the card tree)\n"
      "  --compile FILE [OUT]  number every card of a source card file (or a card\n"
      "                   file) once, links rewritten to match, into OUT or the\n"
      "                   .KMX file beside FILE (works as ZERID=rivuvu --compile)\n"
      "  -h, --help       show this text\n"
      "  -V, --version    show the version\n"
      "\n"
      "Examples:\n"
      "  rivuvu manual.job\n"
      "  rivuvu --check manual.kmx\n"
      "  rivuvu --html manual.kmx site\n"
      "\n"
      "Settings file: the one beside the program, else the one in your\n"
      "configuration folder (either found in any case):\n"
      "  %s\n"
      "  %s\n"
      "This run reads: %s\n"
      "\n"
      "Exit status: 0 all jobs ran, 1 out of memory, 2 wrong command line,\n"
      "3 a limit or a command was exceeded or wrong, 4 a file could not be\n"
      "opened, read or written, 255 the jobs ran but the start folder could\n"
      "not be entered again.\n"
      "\n"
      "Manual: man rivuvu. README: %s\n"
      "(in the source tree: man/rivuvu.1 and README.md).\n",
      host_text(run.settings_path).c_str(), user_file.c_str(),
      in_use ? rivuvu::platform::host_name(*in_use).c_str() : "none (no settings file is there)",
      rivuvu::platform::readme_path(invocation.executable).c_str());
  return 0;
}

int show_version(const Invocation&, Operands) {
  std::printf("%s %s\n", rivuvu::kProgramName, rivuvu::kVersion);
  return 0;
}

// The card commands check their own operands, so that a wrong count gets
// their own usage line.
int check_card_files(const Invocation&, Operands operands) { return rivuvu::check_card_files_command(operands); }
int export_card_file(const Invocation&, Operands operands) { return rivuvu::export_card_file_command(operands); }
int compile_card_file(const Invocation& invocation, Operands operands) {
  rivuvu::Run run;
  run.settings_path = invocation.run.settings_path;
  return rivuvu::compile_card_file_command(run, operands);
}

constexpr size_t kAnyCount = static_cast<size_t>(-1);

constexpr Option kOptions[] = {
    {"-h", "--help", 0, 0, show_help},
    {"-V", "--version", 0, 0, show_version},
    {"", "--check", 0, kAnyCount, check_card_files},
    {"", "--html", 0, kAnyCount, export_card_file},
    {"", "--compile", 0, kAnyCount, compile_card_file},
};

// The status of the option that the arguments call for, or nothing when
// they name none (a job file, or a wrong command line).
std::optional<int> run_option(const Invocation& invocation, const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string& name = args[0];
  const Operands operands = Operands(args).subspan(1);
  for (const Option& option : kOptions) {
    if (name != option.long_name && (option.short_name.empty() || name != option.short_name))
      continue;
    if (operands.size() < option.min_operands || operands.size() > option.max_operands)
      return std::nullopt;
    return option.run(invocation, operands);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  rivuvu::platform::make_oversized_writes_fail();
  rivuvu::Run run;
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  run.settings_path = rivuvu::platform::settings_file_name(argv0);
  run.user_settings_path = rivuvu::platform::user_settings_file_name();
  const std::vector<std::string> args = rivuvu::platform::host_arguments(argc, argv);
  if (auto status = run_option({run, rivuvu::platform::executable_path(argv0)}, args))
    return *status;
  rivuvu::platform::HostConsole console;
  run.console = &console;
  return rivuvu::run_program_guarded(run, args);
}
