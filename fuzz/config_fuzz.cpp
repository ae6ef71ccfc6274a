// Settings file and job file bytes through the settings reader, the job
// reader (with its @CONFIG and @CAT lines), the parameter parser and the line
// range parser. The bytes up to the first Ctrl-Z are the settings file, the
// bytes after it the job file (each reader stops at a Ctrl-Z anyway).
//
// Every job of the file is read twice: once as the program reads it,
// continuing at the offset recorded after the previous job, and once
// skipping the earlier jobs' lines by reading them again. Both must give the
// same jobs, messages, errors and files. Line ranges are compared with a
// model of the range rules.
//
// Separators are replaced before the files are written: @CAT commands remove
// and write files, and without a separator no name can reach outside the
// start folder.
//
// Everything runs on the memory host: its files exist in this process alone,
// and each reading starts from an empty host.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/job_reader.h"
#include "config/params.h"
#include "config/settings.h"
#include "driver/directories.h"
#include "driver/error_report.h"
#include "fuzz_support.h"
#include "platform/console.h"
#include "platform/text_file.h"
#include "platform/utf8_text.h"

using namespace rivuvu;
using rivuvu::fuzz::check;
namespace memory = rivuvu::platform::memory_host;

namespace {

constexpr size_t kMostJobs = 40;
constexpr char kCtrlZ = 0x1A;
// The folder the program starts in, and the one of its settings and job files.
const std::string kStart = "/start";
const std::string kOwn = "/own";

// What one job read left behind, for comparing two readings.
struct JobTrace {
  int result = -1;
  std::string messages;
  std::optional<std::string> error;  // kind and detail
  std::string state;
};

std::string describe(const std::optional<std::string>& s) { return s ? "[" + *s + "]" : "-"; }

std::string describe_state(const Run& run) {
  const JobState& j = run.job;
  std::string s = "doc" + describe(j.document_path) + " kmx" + describe(j.card_path) + " src" +
                  describe(j.source_path) + " emp" + std::to_string(j.empty_line_limit) + " div" +
                  std::to_string(j.division) + " tab" + std::to_string(j.tab_width);
  for (const auto& c : j.cut_list) s += " cut[" + c + "]";
  for (const auto& p : j.pass_list) s += " pass[" + p + "]";
  for (const auto& p : j.patterns) s += " pat" + std::to_string(p.level) + "[" + p.text + "]";
  for (int16_t i = 0; i < j.range_count; ++i)
    s += " range" + std::to_string(j.ranges[i].first) + "-" + std::to_string(j.ranges[i].end);
  const Settings& st = run.settings;
  s += " zerid[" + st.compiler_command + "] zel[" + st.viewer_command + "] edit[" +
       st.editor_command + "] docdir" + describe(st.document_dir) + " kmxdir" +
       describe(st.card_dir) + " srcdir" + describe(st.source_dir) + " tmp" +
       describe(st.work_dir) + " cont" + std::to_string(st.continue_flag);
  return s;
}

bool holds_line_end_or_tab(const std::string& s) {
  return s.find('\n') != std::string::npos || s.find('\t') != std::string::npos;
}

void check_job_state(const Run& run) {
  const JobState& j = run.job;
  check(j.cut_list.size() < kCutListSlots, "cut list filled its last slot");
  check(j.pass_list.size() < kPassListSlots, "pass list filled its last slot");
  check(j.patterns.size() < kHeadingPatternSlots, "heading patterns filled their last slot");
  check(j.range_count >= 0 && static_cast<size_t>(j.range_count) <= kLineRangeSlots,
        "range count beyond the table");
  for (const auto& c : j.cut_list) check(!holds_line_end_or_tab(c), "cut string not trimmed");
  for (const auto& p : j.pass_list) check(!holds_line_end_or_tab(p), "pass string not trimmed");
  for (const auto& p : j.patterns) {
    check(!holds_line_end_or_tab(p.text), "heading pattern not trimmed");
    check(p.level <= 4, "heading level above 4");
  }
  const Settings& st = run.settings;
  for (const auto* dir : {&st.document_dir, &st.card_dir, &st.source_dir, &st.work_dir})
    check(dir->has_value(), "a directory without a value after a settings file was read");
  for (const auto* cmd : {&st.compiler_command, &st.viewer_command, &st.editor_command})
    check(cmd->empty() || cmd->back() == ' ', "a set tool command without its blank");
}

struct Reading {
  std::vector<JobTrace> jobs;
  std::string files;  // the start folder's names and contents afterwards
  int32_t consumed_lines = 0;
  bool ended_normally = false;
};

// Reads every job of the job file as the driver does, without converting.
Reading read_all_jobs(const std::string& settings_bytes, const std::string& job_bytes,
                      bool skip_by_rereading) {
  const fuzz::FreshMemoryHost host;
  memory::put_folder(kStart);
  memory::put_file(kOwn + "/RIVUVU.DEF", settings_bytes);
  memory::put_file(kOwn + "/JOB.TXT", job_bytes);

  Reading reading;
  Run run;
  run.settings_path = kOwn + "/RIVUVU.DEF";
  run.job_path = kOwn + "/JOB.TXT";
  run.start_dir = kStart;
  return_to_start_directory(run);
  JobFileCursor cursor;
  for (size_t n = 0; n < kMostJobs; ++n) {
    platform::MemoryConsole console;
    run.console = &console;
    JobTrace trace;
    if (skip_by_rereading) cursor.mark = JobFileMark{};
    bool last = true;
    try {
      read_settings_file(run);
      trace.result = read_job(run, cursor, carry_out_cat_line);
      check(trace.result == 0 || trace.result == 1, "read_job gave neither 0 nor 1");
      check_job_state(run);
      last = trace.result == 0;
      reading.ended_normally = last;
    } catch (const FatalError& e) {
      trace.error = std::string(error_word(e.kind())) + " " + e.detail();
    }
    trace.messages = console.err_text;
    trace.state = describe_state(run);
    reading.jobs.push_back(std::move(trace));
    return_to_start_directory(run);
    run.clear();
    if (last) break;
  }
  reading.consumed_lines = cursor.consumed_lines;
  for (const auto& name : memory::list_folder(kStart))
    reading.files += name + "=" + memory::file_bytes(kStart + "/" + name).value_or("(a folder)") + "\n";
  return reading;
}

// The ranges of one PASS= value by the rules: range k begins after the first
// ',' at or after the beginning of range k - 1 and runs on to the end of the
// value; its first number stands before its first '-', its end number after
// it, up to the next ','.
std::vector<LineRange> model_ranges(std::string_view text) {
  auto number = [](std::string_view t) {
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    uint32_t v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(t[i] - '0');
    return negative ? 0u - v : v;
  };
  std::vector<LineRange> ranges;
  size_t begin = (!text.empty() && text[0] == ',') ? 1 : 0;
  for (size_t k = 0; k < kLineRangeSlots; ++k) {
    if (k > 0) {
      const size_t comma = text.find(',', begin);
      if (comma == std::string_view::npos) break;
      begin = comma + 1;
    }
    if (begin >= text.size()) break;
    const std::string_view range_text = text.substr(begin);
    const size_t dash = range_text.find('-');
    const std::string_view first = dash == std::string_view::npos ? range_text : range_text.substr(0, dash);
    std::string_view second;
    if (dash != std::string_view::npos) {
      second = range_text.substr(dash + 1);
      second = second.substr(0, second.find(','));
    }
    ranges.push_back({number(first), number(second)});
  }
  return ranges;
}

// Every read of the job file, handed on its own to the range parser and to
// the parameter parser.
void check_lines_alone(const std::string& job_bytes) {
  const fuzz::FreshMemoryHost host;
  for (const std::string& read : fuzz::model_reads(job_bytes, platform::kLineBuffer, false, true)) {
    std::string line = read;
    trim_line(line);
    upcase(line);
    std::string squeezed = line;
    squeeze_blanks(squeezed);

    JobState job;
    parse_line_ranges(job, squeezed);
    const auto model = model_ranges(squeezed);
    check(static_cast<size_t>(job.range_count) == model.size(), "range count differs from the rules");
    for (size_t i = 0; i < model.size(); ++i)
      check(job.ranges[i].first == model[i].first && job.ranges[i].end == model[i].end,
            "range " + std::to_string(i) + " differs from the rules for [" + squeezed + "]");

    Run run;
    run.start_dir = "/none";
    run.settings.card_dir = "K/";
    run.settings.source_dir = "S/";
    platform::MemoryConsole console;
    run.console = &console;
    apply_config_line(run, line);
    check(line == squeezed, "apply_config_line left blanks in its line");
    check(console.err_text.empty(), "apply_config_line printed something");
  }
}

std::string without_separators(std::string_view bytes) {
  std::string out(bytes);
  std::replace(out.begin(), out.end(), '/', '_');
  std::replace(out.begin(), out.end(), '\\', '_');
  return out;
}

// True when the program reads the job file through its CP932 copy.
bool read_through_copy(const std::string& job) {
  const fuzz::FreshMemoryHost host;
  const std::string path = kOwn + "/JOB.TXT";
  memory::put_file(path, job);
  const std::optional<platform::TextForm> form = platform::examine_text_file(path);
  return !form || form->reads_as_utf8();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = without_separators(std::string_view(reinterpret_cast<const char*>(data), size));
  const size_t stop = bytes.find(kCtrlZ);
  const std::string settings = bytes.substr(0, stop);
  const std::string job = stop == std::string::npos ? std::string() : bytes.substr(stop + 1);

  check_lines_alone(job);

  const Reading resumed = read_all_jobs(settings, job, false);
  const Reading reread = read_all_jobs(settings, job, true);
  check(resumed.jobs.size() == reread.jobs.size(), "the two readings ran a different number of jobs");
  for (size_t i = 0; i < resumed.jobs.size(); ++i) {
    const JobTrace& a = resumed.jobs[i];
    const JobTrace& b = reread.jobs[i];
    const std::string at = " at job " + std::to_string(i + 1);
    check(a.result == b.result, "results differ" + at);
    check(a.error == b.error, "errors differ" + at + ": " + describe(a.error) + " / " + describe(b.error));
    check(a.messages == b.messages, "messages differ" + at);
    check(a.state == b.state, "job states differ" + at + ":\n" + a.state + "\n" + b.state);
  }
  check(resumed.files == reread.files, "the two readings left different files");
  check(resumed.consumed_lines == reread.consumed_lines, "consumed-line counts differ");
  // A job file taken as UTF-8 is read through its CP932 transcoding, whose
  // reads the model does not give: its count is checked for the other files.
  if (resumed.ended_normally && !read_through_copy(job)) {
    const auto reads = fuzz::model_reads(job, platform::kLineBuffer, false, true);
    check(static_cast<size_t>(resumed.consumed_lines) == reads.size(),
          "the jobs consumed " + std::to_string(resumed.consumed_lines) + " reads of a file of " +
              std::to_string(reads.size()));
  }
  return 0;
}
