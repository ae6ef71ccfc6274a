#include "convert/line_shaping.h"

#include <cstring>

#include "platform/encoding.h"

namespace rivuvu {
namespace {

// A double-byte character may start no later than this byte of a piece, so
// that the piece never ends at its last byte with one.
constexpr size_t kLastDoubleByteStart = kTextLineBytes - 2;

}  // namespace

std::string_view expand_tabs(std::string_view line, int width, ExpansionBuffer& work) {
  const char* tab = static_cast<const char*>(std::memchr(line.data(), '\t', line.size()));
  if (!tab) return line;
  if (line.size() > kReadBytes) line = line.substr(0, kReadBytes);
  const size_t stop = static_cast<size_t>(width);
  char* out = work.data();
  size_t column = 0;
  size_t from = 0;
  while (tab) {
    const size_t at = static_cast<size_t>(tab - line.data());
    std::memcpy(out + column, line.data() + from, at - from);
    column += at - from;
    const size_t blanks = stop - column % stop;
    std::memset(out + column, ' ', blanks);
    column += blanks;
    from = at + 1;
    tab = static_cast<const char*>(std::memchr(line.data() + from, '\t', line.size() - from));
  }
  std::memcpy(out + column, line.data() + from, line.size() - from);
  column += line.size() - from;
  return std::string_view(out, column);
}

std::string_view cut_piece(std::string_view& rest) {
  size_t taken = 0;
  while (taken < kTextLineBytes && taken < rest.size()) {
    if (!platform::is_lead_byte(static_cast<unsigned char>(rest[taken]))) {
      ++taken;
    } else if (taken >= kLastDoubleByteStart) {
      break;
    } else {
      taken += taken + 1 < rest.size() ? 2 : 1;
    }
  }
  std::string_view piece = rest.substr(0, taken);
  rest.remove_prefix(taken);
  return piece;
}

}  // namespace rivuvu
