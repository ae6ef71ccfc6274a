// Warnings as the program prints them: a line feed, the word 注意 in red,
// the Shift-JIS text of the warning and a line feed.
#pragma once

#include <string>
#include <string_view>

#include "base/state.h"
#include "base/text.h"
#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/text_writer.h"
#include "platform/utf8_text.h"

namespace rivuvu {

inline std::string caution_text(const Run& run, std::string_view sjis_text) {
  std::string text = "\n";
  text += run.caution_word();
  text += sjis_text;
  text += '\n';
  return text;
}

// The warning for characters that a transcoding wrote as 〓; `subject` (in
// Shift-JIS) names the file when it is not the document.
inline std::string substitution_caution(const Run& run, std::string_view subject,
                                        const platform::Substitutions& substituted) {
  return caution_text(run, std::string(subject) + platform::sjis("CP932 にない文字を 〓 にしました (") +
                      std::to_string(substituted.count) + platform::sjis(" 文字, 最初は行 ") +
                      std::to_string(substituted.first_line) + ").");
}

// What a warning says of a file whose zero bytes were read as 〓, in
// Shift-JIS; `subject` (in Shift-JIS) names the file.
inline std::string zero_byte_text(std::string_view subject, uint64_t first_line) {
  return std::string(subject) + platform::sjis("に NUL があります (行 ") + std::to_string(first_line) + ").";
}

// The folder of a path as messages name it: the path before its last
// separator (a root keeps it), or the current folder for a bare name.
inline std::string folder_named(std::string_view path) {
  const size_t at = last_separator(path);
  if (at == std::string_view::npos) return platform::current_directory();
  return std::string(path.substr(0, at == 0 ? 1 : at));
}

// What a run says once it has waited a second for another run of the same
// user that writes into the folder of `path`.
inline platform::WaitNotice waiting_notice(const Run& run, const std::string& path) {
  return [&run, path] { run.say("waiting for another run writing into " + folder_named(path) + "\n"); };
}

}  // namespace rivuvu
