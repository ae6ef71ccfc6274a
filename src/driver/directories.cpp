#include "driver/directories.h"

#include "base/text.h"
#include "merge/cat_commands.h"
#include "platform/fs.h"

namespace rivuvu {

void enter_work_directory(const Run& run) {
  if (!run.settings.work_dir || run.settings.work_dir->empty()) return;
  const std::string& work = as_written(run.settings.work_dir, run.settings.written.work_dir);
  // A ':' names the drive by the value's first character (nothing on POSIX).
  if (work.find(':') != std::string::npos) platform::select_drive(work[0]);
  std::string dir = strip_trailing_backslash(work);
  // A root keeps its separator: "/" and "A:\" stay roots.
  if (dir.empty() || dir.back() == ':') dir = work;
  platform::change_directory(dir);
}

int return_to_start_directory(const Run& run) {
  if (run.start_dir.empty()) return -1;
  if (run.start_dir.size() >= 2 && run.start_dir[1] == ':') platform::select_drive(run.start_dir[0]);
  return platform::change_directory(run.start_dir) ? 0 : -1;
}

void carry_out_cat_line(Run& run, std::string line, std::string written) {
  const std::optional<CatLine> command = parse_cat_line(std::move(line), std::move(written));
  if (!command) return;
  return_to_start_directory(run);
  run_cat_command(run, command->kind, command->value, command->written);
  enter_work_directory(run);
}

}  // namespace rivuvu
