// A plain model of a text file's examination, written from the rules rather
// than from the chunked scan, shared by the unit tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf8_text.h"

namespace rivuvu::model {

// What examining `file` must find, byte by byte: a leading byte order mark,
// whether its text (up to the first Ctrl-Z) is valid UTF-8 and goes beyond
// ASCII, and the first line that is not Shift-JIS in form.
platform::TextForm model_form(const std::string& file);

// What transcoding the UTF-8 `text` into CP932 must give, character by
// character by the rules, each valid character as the host's converter
// (utf8_to_cp932) gives it alone, 〓 where it gives none and for each byte
// that begins no valid character. No byte order mark is dropped.
struct ModelTranscoding {
  std::string text;
  uint64_t count = 0;       // 〓 written
  uint64_t first_line = 0;  // line (from 1, by line feeds) of the first; 0 for none
  size_t first_invalid = std::string_view::npos;  // where the first byte that begins no character is
};
ModelTranscoding model_transcoding(std::string_view utf8);

}  // namespace rivuvu::model
