// The job file reader: one job (up to the next @NEXT line or the end of the
// file) each time it is called.
#pragma once

#include <functional>
#include <string>

#include "base/state.h"
#include "config/job_file_encoding.h"

namespace rivuvu {

// Where the job file reader stopped, so that the next job can continue there
// instead of reading every earlier job again, as long as the file is
// unchanged.
struct JobFileMark {
  int32_t consumed_lines = -1;
  uint64_t offset = 0;
  platform::FileStamp stamp;
};

// Where the job loop stands in its job file; it belongs to the loop and
// lasts from the first job to the last.
struct JobFileCursor {
  int32_t consumed_lines = 0;  // line reads of the jobs read so far
  // The number of the line that the last read took (a line longer than one
  // read counts once), and whether that read ended its line.
  int32_t line = 0;
  bool read_ended_line = true;
  bool zero_bytes_told = false;  // a read with a zero byte was warned of
  JobFileMark mark;
  JobFileCopy copy;
};

// Is handed each line of the @CAT section at the moment it is read: trimmed
// and upper-cased, and the same line as the user spelt it. The reader knows
// nothing of what the line does.
using CatLineHandler = std::function<void(Run& run, std::string line, std::string written)>;

// Reopens run.job_path, continues after the lines that the cursor's earlier
// jobs consumed (and moves the cursor on), clears the job, and reads one job
// (a zero byte reads as 〓, and the first line that holds one is warned of
// once in a run): comment lines are printed,
// cut-list strings, heading patterns and pass-list strings stored, @CONFIG
// lines applied and @CAT lines handed to `on_cat_line` as they are read.
// Returns 1 when the job ended at an @NEXT line, 0 at the end of the file.
int read_job(Run& run, JobFileCursor& cursor, const CatLineHandler& on_cat_line);

// The key form of a line: trim_line, squeeze_blanks, upcase.
std::string key_form(std::string line);

}  // namespace rivuvu
