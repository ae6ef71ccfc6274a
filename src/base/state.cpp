/*
 * Resets the folder settings and chooses between a name's two spellings.
 */
#include "base/state.h"

namespace rivuvu {
namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void Settings::clear_directories() {
  document_dir.reset();
  card_dir.reset();
  source_dir.reset();
  work_dir.reset();
  written = {};
}

// The result refers to one of the arguments, which must outlive it.
const std::string& as_written(const std::string& text, const std::string& spelling) {
  // Equal sizes keep the loop's index inside both texts.
  if (spelling.size() != text.size()) return text;
  for (size_t i = 0; i < text.size(); ++i)
    if (ascii_upper(text[i]) != ascii_upper(spelling[i])) return text;
  return spelling;
}

}  // namespace rivuvu
