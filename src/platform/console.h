// The console: messages to standard error, the card writer's one carriage
// return to standard output, clearing the screen and reading one key. The
// program's texts are Shift-JIS; the host console gets them in its locale.
// Colours, the screen clearing and the carriage return reach a terminal
// only: into a file or a pipe they would be stray bytes.
#pragma once

#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace rivuvu::platform {

enum class Colour { Green, Red, Normal };

inline constexpr std::string_view kGreenSequence = "\x1b[32m";
inline constexpr std::string_view kRedSequence = "\x1b[31m";
inline constexpr std::string_view kNormalSequence = "\x1b[m";
inline constexpr std::string_view kClearScreenSequence = "\x1b[2J\x1b[H";

class Console {
 public:
  virtual ~Console() = default;
  // Shift-JIS bytes to the message stream (standard error).
  virtual void err(std::string_view text) = 0;
  // Bytes to standard output, where the host console shows them (a
  // terminal); elsewhere nothing.
  virtual void out(std::string_view text) = 0;
  virtual void clear_screen() = 0;
  // One key without echo and without Enter; the end of input counts as Enter.
  virtual int read_key() = 0;
  // The escape sequence that turns to the colour, or an empty text when this
  // console shows no colours.
  std::string_view colour(Colour c) const;

 protected:
  bool colours_ = false;
};

// True when messages get colours: standard error is a terminal, TERM is not
// "dumb" and NO_COLOR is unset (null) or empty.
bool shows_colours(bool stderr_is_terminal, const char* term, const char* no_color);
// True when the screen may be cleared: standard error is a terminal and TERM
// is not "dumb".
bool clears_screen(bool stderr_is_terminal, const char* term);

inline constexpr int kEnterKey = '\r';

// The real console. Standard error is transcoded from CP932 to UTF-8 unless
// the locale's character set is of the Shift-JIS family.
class HostConsole final : public Console {
 public:
  HostConsole();
  ~HostConsole() override;
  void err(std::string_view text) override;
  void out(std::string_view text) override;
  void clear_screen() override;
  int read_key() override;

 private:
  // Progress marks wait until this many have come, unless standard error
  // is a terminal.
  static constexpr size_t kMarkBatch = 64;

  // The host's writes to standard error (transcoded where it must be) and
  // to standard output.
  void write_err(std::string_view text);
  void write_out(std::string_view text);
  void write_marks();

  bool transcode_;
  bool batch_marks_;
  bool clears_screen_;
  bool stdout_is_terminal_;
  std::string marks_;
  Cp932ToUtf8Stream stream_;
};

// True when the locale's character set is SHIFT_JIS, SJIS, CP932 or
// WINDOWS-31J (in any case).
bool is_shift_jis_codeset(std::string_view codeset);

// A console that records what is written and answers keys from a script;
// for tests and fuzzing. It shows colours only when asked to.
class MemoryConsole final : public Console {
 public:
  explicit MemoryConsole(std::string keys = {}, bool colours = false) : keys_(std::move(keys)) {
    colours_ = colours;
  }
  void err(std::string_view text) override { err_text.append(text); }
  void out(std::string_view text) override { out_text.append(text); }
  void clear_screen() override {}
  int read_key() override;

  std::string err_text, out_text;

 private:
  std::string keys_;
  size_t next_key_ = 0;
};

}  // namespace rivuvu::platform
