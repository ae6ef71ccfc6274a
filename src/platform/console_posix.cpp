#include "platform/console.h"

#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <iterator>

namespace rivuvu::platform {
namespace {

void write_fd(int fd, std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a console that cannot be written is no reason to stop
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// While a key is read, a signal that ends the program still gives the
// terminal back its echo (when raw mode took it) and its normal colour after
// the green question, whether standard input is the terminal or not.
struct termios g_saved_terminal;
volatile std::sig_atomic_t g_terminal_saved = 0;
volatile std::sig_atomic_t g_colours_shown = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_terminal_and_reraise(int sig) {
  if (g_terminal_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  // write() is safe in a signal handler; the console's own path is not.
  if (g_colours_shown)
    (void)!::write(STDERR_FILENO, kNormalSequence.data(), kNormalSequence.size());
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// The restoring handler for the lifetime of the object; the earlier
// handlers again afterwards.
class SignalGuard {
 public:
  SignalGuard() {
    struct sigaction restore = {};
    restore.sa_handler = restore_terminal_and_reraise;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &restore, &previous_[i]);
  }
  ~SignalGuard() {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  struct sigaction previous_[std::size(kEndingSignals)];
};

int read_raw_key() {
  if (::tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0) return -1;
  g_terminal_saved = 1;
  struct termios raw = g_saved_terminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  unsigned char c = 0;
  ssize_t n;
  while ((n = ::read(STDIN_FILENO, &c, 1)) < 0 && errno == EINTR) {
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  g_terminal_saved = 0;
  return n == 1 ? c : kEnterKey;
}

}  // namespace

HostConsole::HostConsole() {
  const char* codeset = nl_langinfo(CODESET);
  transcode_ = !(codeset && is_shift_jis_codeset(codeset));
  // On a terminal every progress mark shows at once; elsewhere nobody
  // watches them one by one, and a system call for each would cost more
  // than the work they mark.
  const bool stderr_is_terminal = ::isatty(STDERR_FILENO);
  batch_marks_ = !stderr_is_terminal;
  const char* term = std::getenv("TERM");
  colours_ = shows_colours(stderr_is_terminal, term, std::getenv("NO_COLOR"));
  g_colours_shown = colours_;
  clears_screen_ = clears_screen(stderr_is_terminal, term);
  stdout_is_terminal_ = ::isatty(STDOUT_FILENO);
}

HostConsole::~HostConsole() {
  write_marks();
  if (transcode_) write_fd(STDERR_FILENO, stream_.flush());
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

void HostConsole::write_err(std::string_view text) {
  if (transcode_)
    write_fd(STDERR_FILENO, stream_.feed(text));
  else
    write_fd(STDERR_FILENO, text);
}

void HostConsole::write_marks() {
  if (marks_.empty()) return;
  write_err(marks_);
  marks_.clear();
}

void HostConsole::out(std::string_view text) {
  if (!stdout_is_terminal_) return;
  write_marks();
  write_fd(STDOUT_FILENO, text);
}

void HostConsole::clear_screen() {
  write_marks();
  if (clears_screen_) write_fd(STDERR_FILENO, kClearScreenSequence);
}

int HostConsole::read_key() {
  write_marks();
  SignalGuard guard;
  if (::isatty(STDIN_FILENO)) {
    int key = read_raw_key();
    if (key >= 0) return key;
  }
  unsigned char c = 0;
  ssize_t n;
  while ((n = ::read(STDIN_FILENO, &c, 1)) < 0 && errno == EINTR) {
  }
  return n == 1 ? c : kEnterKey;
}

}  // namespace rivuvu::platform
