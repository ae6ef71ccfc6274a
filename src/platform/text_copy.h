// Copying the text of a whole DOS text file into a writer in large blocks,
// for files that need no line-by-line handling on the way.
#pragma once

#include <string>

#include "platform/text_file.h"

namespace rivuvu::platform {

enum class CopyResult { Done, NotOpened, ReadFailed };

// Appends the text of the file to the writer: carriage returns are dropped
// (the writer puts one before every line feed again) and a Ctrl-Z ends the
// text. Every other byte, a zero byte included, is copied as it is, so for a
// file without zero bytes the result equals copying its line reads.
CopyResult append_text_file(const std::string& name, TextWriter& out);

}  // namespace rivuvu::platform
