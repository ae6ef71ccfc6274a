/*
 * Examines the job file once for each stamp it is seen with and keeps the outcome in the caller's
 * JobFileCopy, so that later jobs of an unchanged file reuse the CP932 copy, or the finding that
 * none is needed.
 */
#include "config/job_file_encoding.h"

#include "base/fatal.h"
#include "config/caution.h"
#include "platform/utf8_text.h"

namespace rivuvu {
namespace {

platform::AnonymousFile transcoded_job_file(const Run& run) {
  std::optional<platform::AnonymousFile> copy = platform::AnonymousFile::create();
  if (!copy) fatal_error(ErrorKind::FileOpen, run.job_path);
  platform::Substitutions substituted;
  if (platform::transcode_utf8_file(run.job_path, *copy, substituted) != platform::TranscodeResult::Done)
    fatal_error(ErrorKind::FileOpen, run.job_path);
  if (substituted.count > 0) run.say(substitution_caution(run, platform::sjis("ジョブファイルの "), substituted));
  return std::move(*copy);
}

}  // namespace

const platform::AnonymousFile* utf8_job_file_copy(const Run& run, JobFileCopy& state,
                                                  const platform::FileStamp& stamp) {
  if (!state.examined || !(state.examined_stamp == stamp)) {
    // Without this, a file changed from UTF-8 to Shift-JIS would still be read through its old
    // copy, as nothing below clears it.
    state.copy.reset();
    state.examined = true;
    state.examined_stamp = stamp;
    const std::optional<platform::TextForm> form = platform::examine_text_file(run.job_path);
    if (!form) fatal_error(ErrorKind::FileOpen, run.job_path);
    if (form->reads_as_utf8()) state.copy = transcoded_job_file(run);
  }
  // The pointer leads into `state`: a later call with a different stamp destroys the copy behind
  // it.
  return state.copy ? &*state.copy : nullptr;
}

}  // namespace rivuvu
