// The console's portable part: colours, the tests of the terminal and the
// locale, the batching of the progress marks, and the console that records;
// the host files write to the real one.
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

void HostConsole::err(std::string_view text) {
  // A progress mark is one printable byte; anything else goes out at once,
  // after the marks before it, so that the order of all output stays.
  if (batch_marks_ && text.size() == 1 && text[0] > ' ' && text[0] < 0x7F) {
    marks_.append(text);
    if (marks_.size() >= kMarkBatch) write_marks();
    return;
  }
  write_marks();
  write_err(text);
}

void HostConsole::write_marks() {
  if (marks_.empty()) return;
  write_err(marks_);
  marks_.clear();
}

void HostConsole::out(std::string_view text) {
  if (!stdout_is_terminal_) return;
  write_marks();
  write_out(text);
}

int MemoryConsole::read_key() {
  if (next_key_ >= keys_.size()) return kEnterKey;
  return static_cast<unsigned char>(keys_[next_key_++]);
}

}  // namespace rivuvu::platform
