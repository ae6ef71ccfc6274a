#include "driver/job_loop.h"

#include <cstdio>
#include <new>
#include <string>
#include <system_error>

#include "config/job_reader.h"
#include "config/settings.h"
#include "convert/card_writer.h"
#include "convert/document_encoding.h"
#include "convert/heading_scan.h"
#include "driver/command_line.h"
#include "driver/directories.h"
#include "driver/error_report.h"
#include "platform/encoding.h"
#include "platform/fs.h"
#include "tools/tool_steps.h"

namespace rivuvu {
namespace {

constexpr int kEscapeKey = 27;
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

// Tells the user that a job did nothing: it named no document and no merge
// or deletion ran.
void warn_of_idle_job(const Run& run, int job_number) {
  static const std::string before = platform::sjis("ジョブ ");
  static const std::string after = platform::sjis(" は何もしませんでした (DOC= も CAT= もありません).\n");
  run.say(run.caution_word() + before + std::to_string(job_number) + after);
}

// Prints the error line of `error` and its note (of ErrorKind::Memory when
// there is none). A console that has no memory left to print it does not
// keep the status from being returned.
void say_error(const Run& run, const FatalError* error) {
  try {
    print_error(run, error ? *error : FatalError(ErrorKind::Memory, ""));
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
  if (args.size() != 1 || looks_like_option(args[0]))
    fatal_error(ErrorKind::Parameter, {}, wrong_command_line_note(args));
  run.job_path = platform::program_name_from_host(args[0]);
  run.start_dir = platform::current_directory();

  JobFileCursor cursor;
  bool more_jobs = true;
  for (int job_number = 1; more_jobs; ++job_number) {
    read_settings_file(run);
    more_jobs = read_job(run, cursor, carry_out_cat_line) == 1;
    // A job of comment lines alone only means to show them.
    const bool idle = run.job.names_sections && !run.job.document_path && run.job.cat_commands == 0;
    enter_work_directory(run);
    convert_job_document(run);
    return_to_start_directory(run);
    if (idle) warn_of_idle_job(run, job_number);
    run.clear();
    if (more_jobs && run.settings.continue_flag == 1) more_jobs = user_wants_next_job(run);
  }
  run.say("\nFin.\n");
  return status_code(return_to_start_directory(run) == 0 ? ExitStatus::Success : ExitStatus::StartFolderLost);
}

int run_guarded(Run& run, const std::function<int()>& body) {
  ErrorKind kind = ErrorKind::Memory;
  bool told = false;
  try {
    return body();
  } catch (const FatalError& error) {
    kind = error.kind();
    say_error(run, &error);
    told = true;
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
    // What the C++ library reports of a thread or a lock that the host
    // cannot give: resources of the process ran out, as memory does.
  }
  // Running out is told once the unwinding has given back what the calls
  // held.
  if (!told) say_error(run, nullptr);
  // Files have closed as the error unwound the calls that held them.
  return_to_start_directory(run);
  return exit_status(kind);
}

int run_program_guarded(Run& run, const std::vector<std::string>& args) {
  return run_guarded(run, [&] { return run_program(run, args); });
}

}  // namespace rivuvu
