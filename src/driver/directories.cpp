#include "driver/directories.h"

#include "config/text.h"
#include "platform/fs.h"

namespace rivuvu {

void enter_work_directory(const Run& run) {
  if (!run.settings.work_dir || run.settings.work_dir->empty()) return;
  const std::string& work = as_written(run.settings.work_dir, run.settings.written.work_dir);
  // Selecting the drive that a ':' names does nothing on this host.
  std::string dir = strip_trailing_backslash(work);
  // A root keeps its separator: "/" and "A:\" stay roots.
  if (dir.empty() || dir.back() == ':') dir = work;
  platform::change_directory(dir);
}

int return_to_start_directory(const Run& run) {
  if (run.start_dir.empty()) return -1;
  return platform::change_directory(run.start_dir) ? 0 : -1;
}

void release_job_state(Run& run) {
  JobState& job = run.job;
  job.document_path.reset();
  job.card_path.reset();
  job.source_path.reset();
  job.written = {};
  job.cut_list.clear();
  job.pass_list.clear();
  job.patterns.clear();
  job.cards.clear();
  Settings& s = run.settings;
  s.document_dir.reset();
  s.card_dir.reset();
  s.source_dir.reset();
  s.work_dir.reset();
  s.written = {};
}

}  // namespace rivuvu
