// The state of one run: the settings, the job being run and where the run
// started. One plain record, passed by reference, so a test can run jobs
// without a process of its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"

namespace rivuvu {

// Table limits of one job. Each list has one slot that always stays empty:
// storing into the last slot is an error.
inline constexpr size_t kCutListSlots = 50;
inline constexpr size_t kPassListSlots = 50;
inline constexpr size_t kHeadingPatternSlots = 100;
inline constexpr size_t kLineRangeSlots = 5;
inline constexpr size_t kCardTableSlots = 1000;

inline constexpr int16_t kDefaultEmptyLineLimit = 999;
// The two tab widths: TAB=4 gives stops every 4 columns, any other value
// every 8.
inline constexpr int kNarrowTabWidth = 4;
inline constexpr int kWideTabWidth = 8;
inline constexpr int16_t kDefaultTabWidth = kNarrowTabWidth;

// A name as the program prints and writes it (upper-cased) and as the user
// wrote it in the settings or job file. The host is asked for the spelling,
// so that an entry that exists in the case the user wrote is the one used.
struct Name {
  std::string text, spelling;
};

struct Settings {
  // Command prefixes, each ending in one blank when set; empty when unset.
  std::string compiler_command, viewer_command, editor_command;
  // Each directory is a prefix to which names are appended directly; unset
  // acts as an empty text.
  std::optional<std::string> document_dir, card_dir, source_dir, work_dir;
  // The same folders as the settings file spells them.
  struct {
    std::string document_dir, card_dir, source_dir, work_dir;
  } written;
  int16_t continue_flag = 1;

  // Forgets the directories (set and as spelt); the commands stay.
  void clear_directories();
};

struct HeadingPattern {
  std::string text;
  uint8_t level = 0;  // 0 for the top level, 1 to 4 below it
};

// Document lines n with first <= n < end (unsigned) are passed over.
struct LineRange {
  uint32_t first = 0, end = 0;
};

// How a document is read: as Shift-JIS, as UTF-8, or as whichever of the
// two its bytes show (CODE=).
enum class DocumentCode { Auto, ShiftJis, Utf8 };

struct JobState {
  std::optional<std::string> document_path, card_path, source_path;
  // The same paths as the user spelt them.
  struct {
    std::string document_path, card_path, source_path;
  } written;
  DocumentCode document_code = DocumentCode::Auto;
  int16_t empty_line_limit = kDefaultEmptyLineLimit;
  int16_t division = 0;  // read by nothing; kept as the job file gives it
  int16_t tab_width = kDefaultTabWidth;
  std::vector<std::string> cut_list, pass_list;
  std::vector<HeadingPattern> patterns;
  std::array<LineRange, kLineRangeSlots> ranges{};
  int16_t range_count = 0;
  // The character that stands for a run of digits in heading patterns
  // (DIGIT=), which also lets the pattern that matches the most of a line
  // take it; 0 while no job line turned it on.
  char digit_wildcard = 0;
  // The folders where the document was looked for (DOC=), for the error
  // that it cannot be opened.
  std::vector<std::string> document_folders;
  // The @CAT lines that named a merge or a deletion.
  int cat_commands = 0;
  // True once a header line other than @COMMENT was read (a section word or
  // a misspelt one): the job was meant to do more than show its comment.
  bool names_sections = false;

  // Back to the state before any job line was read: no paths, empty lists,
  // the default numbers.
  void clear() { *this = JobState{}; }

  // True when document line n lies in a line range in force.
  bool passes_over(uint32_t line_number) const {
    for (int16_t i = 0; i < range_count; ++i)
      if (ranges[i].first <= line_number && line_number < ranges[i].end) return true;
    return false;
  }
};

struct Run {
  std::string settings_path;  // the settings file beside the executable
  // Read when there is none beside the executable; empty when the host names
  // no configuration folder.
  std::string user_settings_path;
  std::string job_path;       // the job file from the command line
  std::string start_dir;      // the current directory at start
  Settings settings;
  JobState job;
  platform::Console* console = nullptr;

  // Forgets the job that ran and the settings' directories; the commands
  // and the continue flag stay for the next job.
  void clear() {
    job.clear();
    settings.clear_directories();
  }

  void say(std::string_view text) const {
    if (!text.empty()) line_open_ = text.back() != '\n';
    console->err(text);
  }
  // True when the last text said did not end its line (a progress mark, a
  // question): an error line must begin a line of its own.
  bool line_open() const { return line_open_; }
  // The word that opens every warning, "注意:", red where the console shows
  // colours.
  std::string caution_word() const {
    static const std::string word = platform::sjis("注意:");
    std::string text(console->colour(platform::Colour::Red));
    text += word;
    text += console->colour(platform::Colour::Normal);
    return text;
  }

 private:
  mutable bool line_open_ = false;
};

// True when the compiler runs after the conversion: a source card file is
// named and the compiler command is set. The card writer's page-split
// warning and the tool steps both ask this, so they always agree.
inline bool compiler_step_runs(const Run& run) {
  return run.job.source_path.has_value() && !run.settings.compiler_command.empty();
}

// The text of a directory, empty when unset.
inline const std::string& dir_text(const std::optional<std::string>& dir) {
  static const std::string empty;
  return dir ? *dir : empty;
}

// The name to ask the host for: the spelling when it spells the text (the
// same bytes but for the case of ASCII letters), else the text itself.
const std::string& as_written(const std::string& text, const std::string& spelling);
inline const std::string& as_written(const std::optional<std::string>& text,
                                     const std::string& spelling) {
  return as_written(dir_text(text), spelling);
}

}  // namespace rivuvu
