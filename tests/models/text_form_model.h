// A plain model of a text file's examination, written from the rules rather
// than from the chunked scan, shared by the unit tests and the fuzz targets.
#pragma once

#include <string>

#include "platform/utf8_text.h"

namespace rivuvu::model {

// What examining `file` must find, byte by byte: a leading byte order mark,
// whether its text (up to the first Ctrl-Z) is valid UTF-8 and goes beyond
// ASCII, and the first line that is not Shift-JIS in form.
platform::TextForm model_form(const std::string& file);

}  // namespace rivuvu::model
