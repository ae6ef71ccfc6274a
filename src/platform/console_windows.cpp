// The console on Windows. Messages go to standard error: to a console whose
// output code page is 932 as CP932 bytes, to any other console as UTF-16
// (WriteConsoleW), and into a file or a pipe as CP932 bytes. Colours use the
// console's virtual-terminal mode where it has one and are left out where
// it has not; the screen is cleared only on a console.
#include "platform/console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/windows_host.h"

namespace rivuvu::platform {
namespace windows {

std::wstring Cp932ToUtf16Stream::feed(std::string_view piece) {
  std::string text = held_;
  text.append(piece);
  held_.clear();
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    }
    size_t length = 1;
    if (is_lead_byte(c)) {
      if (i + 1 == text.size()) {
        held_.push_back(static_cast<char>(c));
        break;
      }
      length = 2;
    }
    if (auto w = to_wide(std::string_view(text).substr(i, length), kCp932)) {
      out += *w;
      i += length;
      continue;
    }
    out.push_back(static_cast<wchar_t>(c));
    ++i;
  }
  return out;
}

std::wstring Cp932ToUtf16Stream::flush() {
  std::wstring out;
  for (unsigned char c : held_) out.push_back(static_cast<wchar_t>(c));
  held_.clear();
  return out;
}

}  // namespace windows

namespace {

using windows::ConsoleForm;

bool is_console(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

void write_bytes(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 20));
    if (!::WriteFile(h, text.data(), chunk, &n, nullptr) || n == 0) return;  // no reason to stop
    text.remove_prefix(n);
  }
}

void write_wide(HANDLE h, std::wstring_view text) {
  while (!text.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 14));
    if (!::WriteConsoleW(h, text.data(), chunk, &n, nullptr) || n == 0) return;
    text.remove_prefix(n);
  }
}

// What a Ctrl+C or a closed window must give back while a key is read: the
// input mode before it, and the normal colour after the green question.
HANDLE g_input = nullptr;
DWORD g_saved_input_mode = 0;
volatile LONG g_input_saved = 0;
volatile LONG g_colours_shown = 0;

BOOL WINAPI restore_console(DWORD) {
  if (g_input_saved) ::SetConsoleMode(g_input, g_saved_input_mode);
  if (g_colours_shown) write_bytes(::GetStdHandle(STD_ERROR_HANDLE), kNormalSequence);
  return FALSE;  // the next handler (the default one) ends the program
}

// One key from a console: no echo, no Enter; nothing (-1) when it cannot.
int read_console_key(HANDLE input) {
  DWORD mode;
  if (!::GetConsoleMode(input, &mode)) return -1;
  g_input = input;
  g_saved_input_mode = mode;
  g_input_saved = 1;
  ::SetConsoleCtrlHandler(restore_console, TRUE);
  ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  int key = kEnterKey;
  for (;;) {
    INPUT_RECORD record;
    DWORD n = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &n) || n == 0) break;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
    if (c == 0) continue;  // a shift key, an arrow
    // A key beyond ASCII is given as the first byte of its CP932 form.
    if (c < 0x80) {
      key = c;
    } else if (auto bytes = windows::from_wide(std::wstring_view(&c, 1), windows::kCp932);
               bytes && !bytes->empty()) {
      key = static_cast<unsigned char>((*bytes)[0]);
    } else {
      key = '?';
    }
    break;
  }
  ::SetConsoleMode(input, mode);
  g_input_saved = 0;
  ::SetConsoleCtrlHandler(restore_console, FALSE);
  return key;
}

// Whether the console takes escape sequences: its virtual-terminal mode is
// turned on when it has one. The mode before is put in `saved`.
bool enable_virtual_terminal(HANDLE h, DWORD& saved) {
  if (!::GetConsoleMode(h, &saved)) return false;
  if (saved & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return ::SetConsoleMode(h, saved | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// The console's own clearing where it takes no escape sequences.
void clear_without_sequences(HANDLE h) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(h, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home = {0, 0};
  DWORD written;
  ::FillConsoleOutputCharacterW(h, L' ', cells, home, &written);
  ::FillConsoleOutputAttribute(h, info.wAttributes, cells, home, &written);
  ::SetConsoleCursorPosition(h, home);
}

// The state of the console that the one HostConsole keeps.
struct WindowsConsole {
  HANDLE err = nullptr, out = nullptr, in = nullptr;
  ConsoleForm err_form = ConsoleForm::Redirected;
  bool virtual_terminal = false;
  DWORD saved_err_mode = 0;
  bool restore_err_mode = false;
  windows::Cp932ToUtf16Stream wide_stream;
};

WindowsConsole g_console;

}  // namespace

HostConsole::HostConsole() {
  WindowsConsole& c = g_console;
  c.err = ::GetStdHandle(STD_ERROR_HANDLE);
  c.out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  c.in = ::GetStdHandle(STD_INPUT_HANDLE);
  const bool err_is_console = is_console(c.err);
  c.err_form = windows::console_form(err_is_console, ::GetConsoleOutputCP());
  // The console is written in its own form below; transcode_ is the POSIX
  // host's UTF-8 path, never taken here.
  transcode_ = false;
  batch_marks_ = !err_is_console;
  const char* term = std::getenv("TERM");
  if (err_is_console) {
    c.virtual_terminal = enable_virtual_terminal(c.err, c.saved_err_mode);
    c.restore_err_mode = c.virtual_terminal && !(c.saved_err_mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  colours_ = c.virtual_terminal && shows_colours(true, term, std::getenv("NO_COLOR"));
  g_colours_shown = colours_;
  clears_screen_ = clears_screen(err_is_console, term);
  stdout_is_terminal_ = is_console(c.out);
}

HostConsole::~HostConsole() {
  write_marks();
  WindowsConsole& c = g_console;
  if (c.err_form == ConsoleForm::Utf16) write_wide(c.err, c.wide_stream.flush());
  if (c.restore_err_mode) ::SetConsoleMode(c.err, c.saved_err_mode);
}

void HostConsole::err(std::string_view text) {
  if (batch_marks_ && text.size() == 1 && text[0] > ' ' && text[0] < 0x7F) {
    marks_.append(text);
    if (marks_.size() >= kMarkBatch) write_marks();
    return;
  }
  write_marks();
  write_err(text);
}

void HostConsole::write_err(std::string_view text) {
  WindowsConsole& c = g_console;
  if (c.err_form == ConsoleForm::Utf16)
    write_wide(c.err, c.wide_stream.feed(text));
  else
    write_bytes(c.err, text);
}

void HostConsole::write_marks() {
  if (marks_.empty()) return;
  write_err(marks_);
  marks_.clear();
}

void HostConsole::out(std::string_view text) {
  if (!stdout_is_terminal_) return;
  write_marks();
  write_bytes(g_console.out, text);
}

void HostConsole::clear_screen() {
  write_marks();
  if (!clears_screen_) return;
  if (g_console.virtual_terminal)
    write_bytes(g_console.err, kClearScreenSequence);
  else
    clear_without_sequences(g_console.err);
}

int HostConsole::read_key() {
  write_marks();
  const int key = read_console_key(g_console.in);
  if (key >= 0) return key;
  char c = 0;
  DWORD n = 0;
  // A pipe or a file: one byte; its end (or a broken pipe) is Enter.
  if (::ReadFile(g_console.in, &c, 1, &n, nullptr) && n == 1) return static_cast<unsigned char>(c);
  return kEnterKey;
}

}  // namespace rivuvu::platform
