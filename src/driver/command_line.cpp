/*
 * Decides from the first argument what a run does. A name found in the option table selects a row,
 * the arguments after it are counted against the row's bounds, and only then is the row's function
 * called with them. Everything else, an unknown option and an empty command line included, goes to
 * the job loop as a job file would. The same table feeds the guess at a misspelled option and the
 * usage line after a wrong count. Arguments arrive as host text and are converted before they go
 * into a console message.
 */
#include "driver/command_line.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "base/exit_status.h"
#include "base/fatal.h"
#include "base/spelling.h"
#include "config/settings.h"
#include "driver/card_commands.h"
#include "driver/error_report.h"
#include "driver/init_command.h"
#include "driver/job_loop.h"
#include "platform/encoding.h"
#include "platform/fs.h"

namespace rivuvu {
namespace {

using Operands = std::span<const std::string>;

constexpr std::string_view kJobUsageLine = "Usage: rivuvu JOBFILE (rivuvu --help for more)\n";

// What an option may look at: the run (its settings paths and console) and
// the host's path of the executable.
struct Invocation {
  // Both members are references, so an Invocation must not outlive the call of run_command_line
  // that builds it.
  Run& run;
  const std::string& executable;
};

// One option of the command line. It is taken when the first argument is
// one of its names; the arguments after it must number between
// min_operands and max_operands, else the command line is wrong and the
// option's usage line says how it is called.
struct Option {
  std::string_view short_name;  // empty when it has none
  std::string_view long_name;
  // Both bounds are inclusive: 1 and 2 admit "--init DOC" and "--init DOC JOBFILE", but neither a
  // bare "--init" nor three operands.
  size_t min_operands, max_operands;
  std::string_view usage;     // "rivuvu --html FILE DIR"
  std::string_view operands;  // what a wrong count is told: "needs FILE and DIR"
  // Called only after the count has passed, so a command may index its operands up to min_operands
  // without testing. The result is the exit status.
  int (*run)(const Invocation& invocation, Operands operands);
};

// The reverse of console_text, for names the run holds in Shift-JIS that printf writes to standard
// output; a name that cannot be converted is shown unchanged.
std::string host_text(const std::string& sjis_name) {
  return platform::cp932_to_utf8(sjis_name).value_or(sjis_name);
}

// Host text (an argument, a host path) as the console takes it.
std::string console_text(const std::string& host) { return platform::utf8_to_cp932(host).value_or(host); }

int show_help(const Invocation& invocation, Operands) {
  const Run& run = invocation.run;
  const std::optional<std::string> in_use = settings_file_in_use(run);
  const std::string user_file =
      run.user_settings_path.empty() ? "(none: neither XDG_CONFIG_HOME nor HOME is set)"
                                     : host_text(run.user_settings_path);
  // The four %s take, in this order, the settings path, the user's settings file, the file this
  // run reads and the README's path; a change to the text must keep that order. The temporary
  // strings behind the c_str() calls live until printf returns.
  std::printf(
      "RIVuvu converts plain-text documents, in UTF-8 or Shift-JIS, into card-based\n"
      "hypertext in the KMX card format. A job file names each document, its card\n"
      "file and its heading patterns; it can also merge card files and delete\n"
      "files. rivuvu --init writes a first job file for a document.\n"
      "\n"
      "Usage: rivuvu JOBFILE\n"
      "       rivuvu --init DOC [JOBFILE]\n"
      "       rivuvu --check FILE...\n"
      "       rivuvu --html FILE DIR\n"
      "       rivuvu --compile FILE [OUT]\n"
      "\n"
      "  JOBFILE          the job file to run (a name that begins with '-' is given\n"
      "                   as ./-name)\n"
      "  --init DOC [JOBFILE]\n"
      "                   write a job file for the document DOC (UTF-8 or\n"
      "                   Shift-JIS) from the headings it finds (numbered as\n"
      "                   1. 1.1 1.1.1 or as chapters, marked, bracketed, or\n"
      "                   (1)); JOBFILE is DOC's name with .job unless given,\n"
      "                   and an existing file is never replaced\n"
      "  --check FILE...  check card files; each problem is shown as\n"
      "                   FILE:LINE: error: TEXT (or warning), then a summary\n"
      "                   line per file\n"
      "  --html FILE DIR  write a card file as a web site into DIR (index.html is\n"
      "                   card 000, contents.html the card tree, all.html every\n"
      "                   card, search.html the search)\n"
      "  --compile FILE [OUT]\n"
      "                   number every card of a source card file (or a card\n"
      "                   file) once, links rewritten to match, into OUT or the\n"
      "                   .KMX file beside FILE (works as ZERID=rivuvu --compile)\n"
      "  -h, --help       show this text\n"
      "  -V, --version    show the version\n"
      "\n"
      "Examples:\n"
      "  rivuvu --init manual.txt      (writes manual.job)\n"
      "  rivuvu manual.job\n"
      "  rivuvu --check manual.kmx\n"
      "  rivuvu --html manual.kmx site\n"
      "  rivuvu --compile manual.src   (writes manual.KMX)\n"
      "\n"
      "Settings file: the one beside the program, else the one in your\n"
      "configuration folder (either found in any case):\n"
      "  %s\n"
      "  %s\n"
      "This run reads: %s\n"
      "\n"
      "Exit status, the same for every command:\n"
      "  0    done (all jobs ran; no card file has an error; written)\n"
      "  1    out of memory\n"
      "  2    wrong command line\n"
      "  3    the input is wrong or past a limit (ERR:Else; a card file with\n"
      "       errors; a file that is no card file; an empty document; a card\n"
      "       file --compile cannot number)\n"
      "  4    a file could not be opened, read or written, or is there already\n"
      "  255  the jobs ran but the start folder could not be entered again\n"
      "\n"
      "Manual: man rivuvu. README: %s\n"
      "(in the source tree: man/rivuvu.1 and README.md).\n",
      host_text(run.settings_path).c_str(), user_file.c_str(),
      in_use ? platform::host_name(*in_use).c_str() : "none (no settings file is there)",
      platform::readme_path(invocation.executable).c_str());
  return status_code(ExitStatus::Success);
}

int show_version(const Invocation&, Operands) {
  std::printf("%s %s\n", kProgramName, kVersion);
  return status_code(ExitStatus::Success);
}

// This wrapper and the three after it give the commands the one signature that the table's
// function pointer needs, passing on the run alone from the invocation.
int check_card_files(const Invocation& invocation, Operands operands) {
  return check_card_files_command(invocation.run, operands);
}
int export_card_file(const Invocation& invocation, Operands operands) {
  return export_card_file_command(invocation.run, operands);
}
int compile_card_file(const Invocation& invocation, Operands operands) {
  return compile_card_file_command(invocation.run, operands);
}
int write_init_job(const Invocation& invocation, Operands operands) {
  return init_job_command(invocation.run, operands);
}

// The largest size_t, which no operand count can exceed, so the upper bound never rejects a call.
constexpr size_t kAnyCount = static_cast<size_t>(-1);

// Lookup, operand check, usage line and spelling guess all read this table, so a new option needs
// just a row here for them. The text in show_help is written separately and has to be kept in step
// by hand.
constexpr Option kOptions[] = {
    {"-h", "--help", 0, 0, "rivuvu --help", "takes no operand", show_help},
    {"-V", "--version", 0, 0, "rivuvu --version", "takes no operand", show_version},
    {"", "--init", 1, 2, "rivuvu --init DOC [JOBFILE]", "needs DOC and at most a JOBFILE", write_init_job},
    {"", "--check", 1, kAnyCount, "rivuvu --check FILE...", "needs at least one FILE", check_card_files},
    {"", "--html", 2, 2, "rivuvu --html FILE DIR", "needs FILE and DIR", export_card_file},
    {"", "--compile", 1, 2, "rivuvu --compile FILE [OUT]", "needs FILE and at most an OUT", compile_card_file},
};

const Option* find_option(const std::string& name) {
  // The test for an empty short name matters: without it an empty first argument would equal the
  // "" of --init and start that command. Names must match exactly, case included.
  for (const Option& option : kOptions)
    if (name == option.long_name || (!option.short_name.empty() && name == option.short_name)) return &option;
  return nullptr;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // Only the ASCII capitals change, whatever the locale, so the bytes of a UTF-8 argument stay
  // intact.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The option nearest to an unknown one; short names are compared in their
// own case, since -v is not -V.
std::optional<std::string_view> nearest_option(const std::string& arg) {
  std::vector<std::string_view> names;
  for (const Option& option : kOptions) names.push_back(option.long_name);
  std::vector<std::string> lowered;
  for (std::string_view name : names) lowered.push_back(lower_ascii(name));
  // The views are taken after the last push_back, because a growing vector moves its strings and
  // would leave earlier views dangling. They keep the order of `names`, so an index found among
  // them also picks the option's proper spelling.
  std::vector<std::string_view> lowered_views(lowered.begin(), lowered.end());
  if (const auto near = nearest_word(lower_ascii(arg), lowered_views)) return names[*near];
  // Reached when no long name is near enough. A short name typed in the wrong case is then
  // recognised: "-H" differs from "-h" but is equal to it in small letters, so "-h" is suggested.
  for (const Option& option : kOptions)
    if (!option.short_name.empty() && lower_ascii(arg) == lower_ascii(option.short_name)) return option.short_name;
  return std::nullopt;
}

// Reports an option, named as `given`, called with the wrong number of
// operands.
int wrong_operands(Run& run, const Option& option, const std::string& given) {
  // The option is named as it was typed: "-h x" is told "-h takes no operand", not "--help takes
  // no operand".
  const std::string hint = console_text(given) + " " + std::string(option.operands);
  // The error's detail stays empty, and the hint and usage line travel as its note, which
  // print_error writes after the error line.
  print_error(run, FatalError(ErrorKind::Parameter, "", hint_line(hint) + "Usage: " + std::string(option.usage) + "\n"));
  return exit_status(ErrorKind::Parameter);
}

}  // namespace

bool looks_like_option(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

std::string wrong_command_line_note(const std::vector<std::string>& args) {
  std::string hint;
  // The option test comes first, so an unknown option followed by several arguments is told about
  // the option and not about their number.
  if (!args.empty() && looks_like_option(args[0])) {
    hint = console_text(args[0]) + ": no such option";
    if (const auto near = nearest_option(args[0])) hint += "; did you mean " + std::string(*near) + "?";
  } else if (args.size() > 1) {
    // The second argument is named as the surplus one: "a.job b.job" gives "b.job: one job file at
    // a time". With no argument the hint stays empty.
    hint = console_text(args[1]) + ": one job file at a time";
  }
  return hint_line(hint) + std::string(kJobUsageLine);
}

int run_command_line(Run& run, const std::string& executable, const std::vector<std::string>& args) {
  const Option* option = args.empty() ? nullptr : find_option(args[0]);
  if (!option) return run_program_guarded(run, args);
  // An option was found, so `args` holds at least its name and dropping one element is valid. The
  // span refers to the strings in `args` and copies none.
  const Operands operands = Operands(args).subspan(1);
  // "--html a.kmx" has one operand where two are needed, so it ends here with the Parameter status
  // before any command code runs.
  if (operands.size() < option->min_operands || operands.size() > option->max_operands)
    return wrong_operands(run, *option, args[0]);
  const Invocation invocation{run, executable};
  // The lambda captures by reference, as `option`, `invocation` and `operands` all live until the
  // command's status is returned.
  return run_guarded(run, [&] { return option->run(invocation, operands); });
}

}  // namespace rivuvu
