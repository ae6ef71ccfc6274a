/*
 * Turns KEY=value lines of a text file into the run's settings. Each line is matched in an
 * upper-cased copy against a table of keys, and the rest of the line goes to a setter both
 * upper-cased and as written. Directories keep both spellings, while commands keep only the
 * written one. Lines apply in file order, so a later one replaces what an earlier one set, and
 * directories still unset are filled in last.
 */
#include "config/settings.h"

#include <array>
#include <string_view>

#include "base/text.h"
#include "platform/fs.h"
#include "platform/text_file.h"

namespace rivuvu {
namespace {

enum class SettingKey { Compiler, Viewer, Editor, DocDir, KmxDir, SrcDir, OutDir, WorkDir, Continue };

struct SettingKeyEntry {
  // Upper case, to match the upper-cased line, and with its equals sign: without it, EDITOR=x
  // would be taken for EDIT.
  std::string_view key;
  SettingKey what;
};

// Matching order; no key begins with another.
constexpr std::array<SettingKeyEntry, 9> kSettingKeys{{
    {"ZERID=", SettingKey::Compiler},
    {"ZEL=", SettingKey::Viewer},
    {"EDIT=", SettingKey::Editor},
    {"DOCDIR=", SettingKey::DocDir},
    {"KMXDIR=", SettingKey::KmxDir},
    {"SRCDIR=", SettingKey::SrcDir},
    {"OUTDIR=", SettingKey::OutDir},
    {"TMP=", SettingKey::WorkDir},
    {"CONTINUE=", SettingKey::Continue},
}};

void apply_setting(Settings& s, SettingKey what, const std::string& value,
                   const std::string& value_as_written) {
  switch (what) {
    // Commands keep the case in which they were written: a case-sensitive
    // host would find no program under an upper-cased name.
    case SettingKey::Compiler: s.compiler_command = value_as_written + " "; break;
    // ZEL= with no value stores a single blank.
    case SettingKey::Viewer: s.viewer_command = value_as_written + " "; break;
    case SettingKey::Editor: s.editor_command = value_as_written + " "; break;
    case SettingKey::DocDir:
      s.document_dir = value;
      s.written.document_dir = value_as_written;
      break;
    case SettingKey::KmxDir:
      s.card_dir = value;
      s.written.card_dir = value_as_written;
      break;
    case SettingKey::SrcDir:
      s.source_dir = value;
      s.written.source_dir = value_as_written;
      break;
    case SettingKey::OutDir:
      // Sets two directories, so order matters: OUTDIR=A then SRCDIR=B gives cards in A and
      // sources in B, while the reverse order gives A for both.
      s.card_dir = s.source_dir = value;
      s.written.card_dir = s.written.source_dir = value_as_written;
      break;
    case SettingKey::WorkDir:
      s.work_dir = value;
      s.written.work_dir = value_as_written;
      break;
    // Later characters are ignored: 0 gives 0, and 10 gives 1.
    case SettingKey::Continue:
      // The digit value of the first character; an empty value gives 0 - '0'.
      s.continue_flag = static_cast<int16_t>((value.empty() ? 0 : static_cast<unsigned char>(value[0])) - '0');
      break;
  }
}

// Opens the settings file beside the executable, else the one in the
// user's configuration folder; the path of the one opened, or nothing.
std::optional<std::string> open_settings_file(const Run& run, platform::TextReader& file) {
  for (const std::string* path : {&run.settings_path, &run.user_settings_path})
    if (!path->empty() && file.open(*path)) return *path;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> settings_file_in_use(const Run& run) {
  platform::TextReader file;
  return open_settings_file(run, file);
}

std::string directory_default(const Run& run) {
  return strip_trailing_backslash(run.start_dir) + platform::kPathSeparator;
}

void read_settings_file(Run& run) {
  Settings& s = run.settings;
  s.clear_directories();
  s.continue_flag = 1;

  platform::TextReader file;
  // Returns before the defaults below, so with no file the directories stay as cleared above and
  // callers must expect them unset.
  if (!open_settings_file(run, file)) return;

  std::string line;
  while (file.read_line(line, platform::kLineBuffer)) {
    // The value is cut from both copies at the key's length, so a step that shifts the text of one
    // copy has to shift the other alike.
    std::string upper = line;
    upcase(upper);
    if (upper.empty() || upper[0] == ':' || upper[0] == '\n') continue;
    trim_line(upper);
    trim_line(line);
    for (const auto& entry : kSettingKeys) {
      if (!starts_with(upper, entry.key)) continue;
      apply_setting(s, entry.what, upper.substr(entry.key.size()), line.substr(entry.key.size()));
      break;
    }
  }

  const std::string fallback = directory_default(run);
  for (auto* dir : {&s.document_dir, &s.card_dir, &s.source_dir, &s.work_dir})
    if (!*dir) *dir = fallback;
  for (auto* dir : {&s.written.document_dir, &s.written.card_dir, &s.written.source_dir,
                    &s.written.work_dir})
    if (dir->empty()) *dir = fallback;
}

}  // namespace rivuvu
