#include "driver/job_loop.h"

#include <cstdio>
#include <new>
#include <optional>
#include <system_error>

#include "config/job_reader.h"
#include "config/settings.h"
#include "convert/card_writer.h"
#include "convert/document_encoding.h"
#include "convert/heading_scan.h"
#include "driver/directories.h"
#include "driver/error_report.h"
#include "platform/encoding.h"
#include "platform/fs.h"
#include "tools/tool_steps.h"

namespace rivuvu {
namespace {

constexpr int kEscapeKey = 27;
constexpr std::string_view kUsageLine = "Usage: rivuvu JOBFILE (rivuvu --help for more)\n";

// True for an argument that is an option: a lone "-" is a file name, and a
// job file whose name begins with '-' is given as ./-name.
bool looks_like_option(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }
constexpr const char* kMakerNotice = "(C) 2026 the RIVuvu developers";

void print_banner(const Run& run) {
  char banner[128];
  std::snprintf(banner, sizeof banner, "\n%s %4s  %s\n\n", kProgramName, kVersion, kMakerNotice);
  run.say(banner);
}

// Asks whether to go on with the next job; false when the user says no.
bool user_wants_next_job(const Run& run) {
  run.say(std::string(run.console->colour(platform::Colour::Green)) + "Continue? ([y]/n) ");
  int key = run.console->read_key();
  bool no = key == kEscapeKey || key == 'N' || key == 'n';
  run.say(no ? "No" : "Yes");
  run.say(std::string(run.console->colour(platform::Colour::Normal)) + "\n");
  return !no;
}

// Prints the error line of `error` (of ErrorKind::Memory when nothing). A
// console that has no memory left to print it does not keep the status
// from being returned.
void say_error(const Run& run, const std::optional<FatalError>& error) {
  try {
    run.say(error_line(error ? *error : FatalError(ErrorKind::Memory, "")));
    if (error && error->kind() == ErrorKind::Parameter) run.say(kUsageLine);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
}

}  // namespace

void convert_job_document(Run& run) {
  const JobState& job = run.job;
  if (!job.document_path) return;
  CardTable cards;
  {
    // The document's form check, under AUTO, may run until its warning.
    DocumentText text(run);
    run.say(platform::sjis("変換元: ") + *job.document_path + text.source_note() + "\n");
    run.say(platform::sjis("変換先: ") + dir_text(job.card_path) + "\n");
    if (job.source_path) run.say("        " + *job.source_path + "\n");
    run.say("\n");
    ScannedDocument scan = scan_headings(run, text.code());
    write_cards(run, scan);
    cards = std::move(scan.cards);
    text.print_warnings(scan.substituted, scan.first_zero_byte_line);
  }
  run.say("\n");
  run_tool_steps(run, cards);
}

int run_program(Run& run, const std::vector<std::string>& args) {
  run.console->clear_screen();
  print_banner(run);
  // Options that the program knows are handled before the run; any other
  // is as wrong as a second argument.
  if (args.size() != 1 || looks_like_option(args[0])) fatal_error(ErrorKind::Parameter);
  run.job_path = platform::program_name_from_host(args[0]);
  run.start_dir = platform::current_directory();

  JobFileCursor cursor;
  bool more_jobs = true;
  while (more_jobs) {
    read_settings_file(run);
    more_jobs = read_job(run, cursor, carry_out_cat_line) == 1;
    enter_work_directory(run);
    convert_job_document(run);
    return_to_start_directory(run);
    run.clear();
    if (more_jobs && run.settings.continue_flag == 1) more_jobs = user_wants_next_job(run);
  }
  run.say("\nFin.\n");
  return return_to_start_directory(run) == 0 ? 0 : 255;
}

int run_program_guarded(Run& run, const std::vector<std::string>& args) {
  ErrorKind kind = ErrorKind::Memory;
  try {
    return run_program(run, args);
  } catch (const FatalError& error) {
    kind = error.kind();
    say_error(run, error);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
    // What the C++ library reports of a thread or a lock that the host
    // cannot give: resources of the process ran out, as memory does.
  }
  if (kind == ErrorKind::Memory) say_error(run, std::nullopt);
  // Files have closed as the error unwound the calls that held them.
  return_to_start_directory(run);
  return exit_status(kind);
}

}  // namespace rivuvu
