// A job file written in UTF-8 (valid UTF-8 beyond ASCII, or one that begins
// with the byte order mark) is read as its CP932 transcoding, so that its
// comments show as written and its strings match Shift-JIS documents.
#pragma once

#include <optional>

#include "base/state.h"
#include "platform/file_stamp.h"
#include "platform/temporary_file.h"

namespace rivuvu {

// A job file written in UTF-8 is read through its CP932 copy, made again
// whenever the job file has changed.
struct JobFileCopy {
  bool examined = false;
  platform::FileStamp examined_stamp;  // the job file when it was examined
  std::optional<platform::AnonymousFile> copy;
};

// The CP932 copy to read in place of the job file, or nullptr when the job
// file is read as it is. `stamp` is the job file's state as it was just
// opened: the job file is examined, and its copy made, again only when that
// has changed since the last call. A copy that holds 〓 prints its warning
// when it is made. A job file that cannot be read, or a copy that cannot be
// written, is a fatal FileOpen error with the job file's path.
const platform::AnonymousFile* utf8_job_file_copy(const Run& run, JobFileCopy& state,
                                                  const platform::FileStamp& stamp);

}  // namespace rivuvu
