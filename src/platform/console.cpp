// The console's portable part: colours, the tests of the terminal and the
// locale, and the console that records; the host files hold the real one.
#include "platform/console.h"

#include <cstring>
#include <string>

namespace rivuvu::platform {
namespace {

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool is_dumb_terminal(const char* term) { return term != nullptr && std::strcmp(term, "dumb") == 0; }

}  // namespace

std::string_view Console::colour(Colour c) const {
  if (!colours_) return {};
  switch (c) {
    case Colour::Green: return kGreenSequence;
    case Colour::Red: return kRedSequence;
    case Colour::Normal: return kNormalSequence;
  }
  return {};
}

bool shows_colours(bool stderr_is_terminal, const char* term, const char* no_color) {
  return stderr_is_terminal && !is_dumb_terminal(term) && (no_color == nullptr || *no_color == '\0');
}

bool clears_screen(bool stderr_is_terminal, const char* term) {
  return stderr_is_terminal && !is_dumb_terminal(term);
}

bool is_shift_jis_codeset(std::string_view codeset) {
  std::string up = upper_ascii(codeset);
  return up == "SHIFT_JIS" || up == "SHIFT-JIS" || up == "SJIS" || up == "CP932" ||
         up == "WINDOWS-31J";
}

int MemoryConsole::read_key() {
  if (next_key_ >= keys_.size()) return kEnterKey;
  return static_cast<unsigned char>(keys_[next_key_++]);
}

}  // namespace rivuvu::platform
