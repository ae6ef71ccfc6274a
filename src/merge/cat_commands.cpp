#include "merge/cat_commands.h"

#include <optional>

#include "config/text.h"
#include "driver/directories.h"
#include "driver/fatal.h"
#include "merge/card_merge.h"
#include "platform/encoding.h"
#include "platform/fs.h"

namespace rivuvu {
namespace {

constexpr std::string_view kMergeKey = "CAT=";
constexpr std::string_view kDeleteKey = "DEL=";
constexpr char kShorthandSign = '$';
constexpr char kNameSeparator = ',';
constexpr char kOutputSeparator = '>';

struct CommandNames {
  std::vector<std::string> names;
  std::optional<std::string> output;
};

[[noreturn]] void faulty_command() { fatal_error(ErrorKind::Else, platform::sjis("指定ミス")); }

// The directory that the letter after '$' stands for, or nothing.
const std::optional<std::string>* shorthand_directory(const Settings& s, char letter) {
  switch (letter) {
    case 'D': return &s.document_dir;
    case 'H': return &s.card_dir;
    case 'O':
    case 'S': return &s.source_dir;
    case 'T': return &s.work_dir;
    default: return nullptr;
  }
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The names before the first '>' and, after it, the output name: all the
// rest of the value. Empty names count like any other.
CommandNames split_command_value(const Run& run, std::string_view value) {
  CommandNames result;
  size_t start = 0;
  for (;;) {
    const size_t stop = value.find_first_of(std::string{kNameSeparator, kOutputSeparator}, start);
    result.names.push_back(expand_directory_shorthand(run, value.substr(start, stop - start)));
    if (result.names.size() > kMostNamesPerCommand) faulty_command();
    if (stop == std::string_view::npos) break;
    if (value[stop] == kOutputSeparator) {
      result.output = expand_directory_shorthand(run, value.substr(stop + 1));
      break;
    }
    start = stop + 1;
  }
  return result;
}

}  // namespace

void handle_cat_line(Run& run, std::string& line) {
  squeeze_blanks(line);
  if (starts_with(line, kMergeKey)) {
    run_cat_command(run, CatCommand::Merge, std::string_view(line).substr(kMergeKey.size()));
  } else if (starts_with(line, kDeleteKey)) {
    run_cat_command(run, CatCommand::Delete, std::string_view(line).substr(kDeleteKey.size()));
  }
}

void run_cat_command(Run& run, CatCommand kind, std::string_view value) {
  return_to_start_directory(run);
  CommandNames command = split_command_value(run, value);
  if (kind == CatCommand::Merge) {
    // Without an output name there is nothing sound to merge into.
    if (!command.output || command.output->empty()) faulty_command();
    run.job.card_path = *command.output;
    merge_card_files(run, *command.output, command.names);
  } else {
    delete_files(run, command.names);
  }
  enter_work_directory(run);
}

std::string expand_directory_shorthand(const Run& run, std::string_view name) {
  if (name.size() >= 2 && name[0] == kShorthandSign) {
    if (const auto* dir = shorthand_directory(run.settings, ascii_upper(name[1])))
      return dir_text(*dir) + std::string(name.substr(2));
  }
  return std::string(name);
}

void delete_files(const Run& run, const std::vector<std::string>& names) {
  run.say("\n");
  for (const std::string& name : names) {
    if (platform::remove_file(name)) {
      run.say("remove " + name + "\n");
    } else {
      run.say(name + " is not found.\n");
    }
  }
}

}  // namespace rivuvu
