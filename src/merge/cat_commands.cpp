/*
 * Turns a line of the section into a command and carries it out. parse_cat_line picks the kind by
 * the key at the front, and run_cat_command splits the rest into names, expanding directory
 * shorthand in each one, before it merges or deletes. Two forms of the text travel side by side:
 * one is matched and printed, the other gives the spelling that the file calls use. They are cut
 * at the same byte offsets, so the code falls back to the first form wherever their lengths
 * differ.
 */
#include "merge/cat_commands.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/fatal.h"
#include "base/text.h"
#include "config/params.h"
#include "merge/card_merge.h"
#include "platform/encoding.h"
#include "platform/fs.h"

namespace rivuvu {
namespace {

constexpr char kShorthandSign = '$';
constexpr char kNameSeparator = ',';
constexpr char kOutputSeparator = '>';

struct CommandNames {
  std::vector<Name> names;
  std::optional<Name> output;
};

[[noreturn]] void faulty_command() { fatal_error(ErrorKind::Else, platform::sjis("指定ミス")); }

// The directory that the letter after '$' stands for, or nothing.
const std::optional<std::string>* shorthand_directory(const Settings& s, char letter) {
  // Null means that the letter is no shorthand. A pointer may still lead to an optional without a
  // value, which dir_text and as_written are handed as it is.
  switch (letter) {
    case 'D': return &s.document_dir;
    case 'H': return &s.card_dir;
    case 'O':
    case 'S': return &s.source_dir;
    case 'T': return &s.work_dir;
    default: return nullptr;
  }
}

// The same directory as the settings file spells it.
const std::string& shorthand_spelling(const Settings& s, char letter) {
  // The default serves 'T': the caller comes here only with a letter that shorthand_directory
  // accepted. A letter added there needs its case here too, or it gets the spelling of the work
  // directory.
  switch (letter) {
    case 'D': return s.written.document_dir;
    case 'H': return s.written.card_dir;
    case 'O':
    case 'S': return s.written.source_dir;
    default: return s.written.work_dir;
  }
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The names before the first '>' and, after it, the output name: all the
// rest of the value. Empty names count like any other.
// `written` is the value as the user spelt it: the same bytes but for the
// case of letters, so both split at the same places.
CommandNames split_command_value(const Run& run, std::string_view value, std::string_view written) {
  // Offsets found in `value` are used on `written`, and substr throws when it starts past the end.
  if (written.size() != value.size()) written = value;
  auto name_at = [&](size_t start, size_t count) {
    return expand_directory_shorthand(
        run, Name{std::string(value.substr(start, count)), std::string(written.substr(start, count))});
  };
  CommandNames result;
  size_t start = 0;
  for (;;) {
    // With "A,B>C" the stops are 1 and 3: the names are "A" and "B", and the output is read from 4
    // on.
    const size_t stop = value.find_first_of(std::string{kNameSeparator, kOutputSeparator}, start);
    result.names.push_back(name_at(start, stop == std::string_view::npos ? stop : stop - start));
    if (result.names.size() > kMostNamesPerCommand) faulty_command();
    if (stop == std::string_view::npos) break;
    if (value[stop] == kOutputSeparator) {
      // No further search is made, so later commas and '>' belong to the output name.
      result.output = name_at(stop + 1, std::string_view::npos);
      break;
    }
    start = stop + 1;
  }
  return result;
}

}  // namespace

std::optional<CatLine> parse_cat_line(std::string line, std::string written) {
  squeeze_blanks(line);
  squeeze_blanks(written);
  const std::string_view all_written = written;
  for (const auto& [key, kind] : {std::pair{kMergeKey, CatCommand::Merge}, std::pair{kDeleteKey, CatCommand::Delete}}) {
    if (!starts_with(line, key)) continue;
    // The bound keeps substr from throwing when the spelling is shorter than the key; the written
    // value is then empty.
    return CatLine{kind, line.substr(key.size()),
                   std::string(all_written.substr(std::min(key.size(), written.size())))};
  }
  return std::nullopt;
}

void run_cat_command(Run& run, CatCommand kind, std::string_view value) {
  run_cat_command(run, kind, value, value);
}

void run_cat_command(Run& run, CatCommand kind, std::string_view value, std::string_view written) {
  CommandNames command = split_command_value(run, value, written);
  if (kind == CatCommand::Merge) {
    // Without an output name there is nothing sound to merge into.
    if (!command.output || command.output->text.empty()) faulty_command();
    // Set before the merge starts, from the name after its shorthand is expanded.
    run.job.card_path = command.output->text;
    run.job.written.card_path = command.output->spelling;
    merge_card_files(run, *command.output, command.names);
  } else {
    delete_files(run, command.names);
  }
}

std::string expand_directory_shorthand(const Run& run, std::string_view name) {
  return expand_directory_shorthand(run, Name{std::string(name), std::string(name)}).text;
}

Name expand_directory_shorthand(const Run& run, const Name& name) {
  const std::string& text = name.text;
  if (text.size() >= 2 && text[0] == kShorthandSign) {
    const char letter = ascii_upper(text[1]);
    if (const auto* dir = shorthand_directory(run.settings, letter)) {
      // Both forms lose their first two bytes below, which fits only a spelling of the same
      // length.
      const std::string& spelling = name.spelling.size() == text.size() ? name.spelling : text;
      // "$hA.TXT" becomes the card directory followed by "A.TXT"; the case of the letter does not
      // matter.
      return {dir_text(*dir) + text.substr(2),
              as_written(*dir, shorthand_spelling(run.settings, letter)) + spelling.substr(2)};
    }
  }
  return name;
}

void delete_files(const Run& run, const std::vector<std::string>& names) {
  std::vector<Name> spelt;
  for (const std::string& name : names) spelt.push_back({name, name});
  delete_files(run, spelt);
}

void delete_files(const Run& run, const std::vector<Name>& names) {
  run.say("\n");
  for (const Name& name : names) {
    // A failed removal does not stop the loop, so the later names still get their turn.
    if (platform::remove_file(as_written(name.text, name.spelling))) {
      run.say("remove " + name.text + "\n");
    } else {
      run.say(name.text + " is not found.\n");
    }
  }
}

}  // namespace rivuvu
