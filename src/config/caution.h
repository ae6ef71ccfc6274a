// Warnings as the program prints them: a line feed, the word 注意 in red,
// the Shift-JIS text of the warning and a line feed.
#pragma once

#include <string>
#include <string_view>

#include "base/state.h"
#include "platform/encoding.h"
#include "platform/utf8_text.h"

namespace rivuvu {

inline std::string caution_text(const Run& run, std::string_view sjis_text) {
  return "\n" + run.caution_word() + std::string(sjis_text) + "\n";
}

// The warning for characters that a transcoding wrote as 〓; `subject` (in
// Shift-JIS) names the file when it is not the document.
inline std::string substitution_caution(const Run& run, std::string_view subject,
                                        const platform::Substitutions& substituted) {
  return caution_text(run, std::string(subject) + platform::sjis("CP932 にない文字を 〓 にしました (") +
                      std::to_string(substituted.count) + platform::sjis(" 文字, 最初は行 ") +
                      std::to_string(substituted.first_line) + ").");
}

}  // namespace rivuvu
