// The memory host's console: standard error and standard output kept in
// the state as the program's Shift-JIS bytes, keys taken from its queue.
// While the state says the console is a terminal it shows colours, clears
// the screen and gets standard output, as a terminal does on POSIX.
#include "platform/console.h"

#include "platform/memory_state.h"

namespace rivuvu::platform {

using memory::Lock;
using memory::state;

HostConsole::HostConsole() {
  Lock lock;
  transcode_ = false;
  batch_marks_ = false;
  colours_ = state().terminal;
  clears_screen_ = state().terminal;
  stdout_is_terminal_ = state().terminal;
}

HostConsole::~HostConsole() = default;

void HostConsole::err(std::string_view text) {
  Lock lock;
  state().err_text.append(text);
}

void HostConsole::out(std::string_view text) {
  if (!stdout_is_terminal_) return;
  Lock lock;
  state().out_text.append(text);
}

void HostConsole::clear_screen() {
  if (!clears_screen_) return;
  Lock lock;
  state().err_text.append(kClearScreenSequence);
}

int HostConsole::read_key() {
  Lock lock;
  memory::State& s = state();
  if (s.next_key >= s.keys.size()) return kEnterKey;
  return static_cast<unsigned char>(s.keys[s.next_key++]);
}

}  // namespace rivuvu::platform
