// Shared pieces of the fuzz targets: a private folder per process, file
// helpers, and small reference models of the program's reads, tab expansion
// and line cutting, written from the rules rather than from the code, so that
// a target can compare what the program did with what it should have done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "models/line_reading_model.h"
#include "platform/memory_host.h"

namespace rivuvu::fuzz {

// Reports a finding and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);

// A message of text parts and numbers, e.g. ("line ", 3, " differs").
template <typename... Parts>
std::string message(const Parts&... parts) {
  std::string text;
  auto add = [&text](const auto& part) {
    if constexpr (std::is_arithmetic_v<std::decay_t<decltype(part)>>)
      text += std::to_string(part);
    else
      text += std::string_view(part);
  };
  (add(parts), ...);
  return text;
}

// Fails with the message of `what` when the condition is false. The message
// is put together only then: the checks run for every input, and building
// it each time would cost more than the check.
template <typename... Parts>
inline void check(bool condition, const Parts&... what) {
  if (!condition) [[unlikely]]
    fail(message(what...));
}

// For the targets on the memory host: the host emptied while the object
// lives and again after it, so that no input sees files of another and the
// memory of one input is all given back before the next (libFuzzer takes
// more allocations than frees for a leak and runs the input again).
class FreshMemoryHost {
 public:
  FreshMemoryHost() { platform::memory_host::reset(); }
  ~FreshMemoryHost() { platform::memory_host::reset(); }
  FreshMemoryHost(const FreshMemoryHost&) = delete;
  FreshMemoryHost& operator=(const FreshMemoryHost&) = delete;
};

// A folder of this process under /tmp, made on first use and removed with
// everything in it when the process ends.
const std::string& process_dir();
// A folder `name` inside process_dir(), emptied; its absolute path.
std::string fresh_subdir(const std::string& name);
void clear_dir(const std::string& dir);
void write_bytes(const std::string& path, std::string_view bytes);
std::string read_bytes(const std::string& path);
bool exists(const std::string& path);
// Names in a folder, sorted.
std::vector<std::string> names_in(const std::string& dir);

// The Shift-JIS byte rules of the models, shared with the unit tests.
using model::ends_inside_double_byte;
using model::is_lead;
// True when every lead byte of the text has a second byte of the range that
// Shift-JIS allows (0x40 to 0x7E, 0x80 to 0xFC) after it.
bool whole_shift_jis(std::string_view text);

// The model of the line reads, shared with the unit tests.
using model::model_reads;
using model::ModelReads;

// Tab expansion: every tab becomes blanks up to the next multiple of
// `width`, columns counted in bytes. The second form writes into `out`,
// which keeps its capacity from line to line.
std::string model_expand(std::string_view line, int width);
void model_expand(std::string_view line, int width, std::string& out);

// One piece cut from the front of a rest: at most 79 bytes; a lead byte and
// the byte after it stay together, and one that would start at byte 77 or
// later goes to the next piece; a lone lead byte at the very end is taken.
struct ModelPiece {
  std::string bytes;  // as cut, a final line feed included
  bool wrapped;       // the rest before the cut held more than 80 bytes
  bool last;          // nothing but a lone line feed or nothing is left
};
std::vector<ModelPiece> model_pieces(std::string_view expanded);
// The same piece cut from the front of `rest`, which moves past it; the
// piece's bytes are a view of the rest's.
struct ModelPieceView {
  std::string_view bytes;
  bool wrapped;
  bool last;
};
ModelPieceView cut_model_piece(std::string_view& rest);

// The lines of a file written with CR LF line ends, as views of `file`.
// False when a CR or LF stands alone; `ends_with_line_end` tells whether the
// file's last line has its CR LF (an empty file has none and no line).
bool split_crlf(std::string_view file, std::vector<std::string_view>& lines, bool& ends_with_line_end);

// True when `file` is `text` with each "\n" as "\r\n".
bool is_crlf_of(std::string_view file, std::string_view text);

// Blanks and tabs removed, 'a' to 'z' upper-cased byte by byte: a superset
// of what the program's key matching can see in a line.
std::string loose_key_text(std::string_view text);

}  // namespace rivuvu::fuzz
