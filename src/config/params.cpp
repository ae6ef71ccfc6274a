#include "config/params.h"

#include <array>
#include <vector>

#include "base/text.h"
#include "platform/fs.h"

namespace rivuvu {
namespace {

enum class ConfigKey { Doc, Kmx, Src, EmptyLines, Division, Ignored, TabWidth, Ranges, Code, DigitWildcard };

struct ConfigKeyEntry {
  std::string_view key;
  ConfigKey what;
};

// Matching order. The tool keys are accepted here and change nothing: the
// commands come from the settings file alone.
constexpr std::array<ConfigKeyEntry, 13> kConfigKeys{{
    {"DOC=", ConfigKey::Doc},
    {"KMX=", ConfigKey::Kmx},
    {"SRC=", ConfigKey::Src},
    {"EMPLINE=", ConfigKey::EmptyLines},
    {"DEVIDE=", ConfigKey::Division},
    {"ZEL=", ConfigKey::Ignored},
    {"ZERID=", ConfigKey::Ignored},
    {"TAB=", ConfigKey::TabWidth},
    {"PASS=", ConfigKey::Ranges},
    {"EDIT=", ConfigKey::Ignored},
    {"JAMP=", ConfigKey::Ranges},
    {"CODE=", ConfigKey::Code},
    {"DIGIT=", ConfigKey::DigitWildcard},
}};

constexpr auto kConfigKeyNames = [] {
  std::array<std::string_view, kConfigKeys.size()> names{};
  for (size_t i = 0; i < kConfigKeys.size(); ++i) names[i] = kConfigKeys[i].key;
  return names;
}();

struct DocumentCodeName {
  std::string_view name;
  DocumentCode code;
};

constexpr std::array<DocumentCodeName, 10> kDocumentCodeNames{{
    {"AUTO", DocumentCode::Auto},
    {"UTF8", DocumentCode::Utf8},
    {"UTF-8", DocumentCode::Utf8},
    {"SJIS", DocumentCode::ShiftJis},
    {"SHIFT_JIS", DocumentCode::ShiftJis},
    {"SHIFT-JIS", DocumentCode::ShiftJis},
    {"CP932", DocumentCode::ShiftJis},
    {"MS932", DocumentCode::ShiftJis},
    {"WINDOWS-31J", DocumentCode::ShiftJis},
    {"SHIFTJIS", DocumentCode::ShiftJis},
}};

constexpr auto kDocumentCodeSpellings = [] {
  std::array<std::string_view, kDocumentCodeNames.size()> names{};
  for (size_t i = 0; i < kDocumentCodeNames.size(); ++i) names[i] = kDocumentCodeNames[i].name;
  return names;
}();

// Reads one range from `range_text`, which runs on to the end of the value:
// the first number stands before its first '-', the second after it.
LineRange read_range(std::string_view range_text) {
  LineRange r;
  size_t dash = range_text.find('-');
  r.first = static_cast<uint32_t>(dash == 0 ? 0 : read_number(range_text));
  r.end = static_cast<uint32_t>(dash == std::string_view::npos ? 0 : read_number(range_text.substr(dash + 1)));
  return r;
}

// A folder's text and a name after it; a name that begins with a separator
// (or a drive and a separator) stands as it is, whatever the folder.
std::string followed_by(std::string_view dir, std::string_view name) {
  if (platform::is_absolute_name(name)) return std::string(name);
  std::string path;
  path.reserve(dir.size() + name.size());
  path.append(dir).append(name);
  return path;
}

// The folders where the document of a DOC= value that is not absolute is
// looked for: the start folder, then the document folder, or the folder the
// value is opened in when no document folder is set (the work folder).
std::vector<std::string> document_folders(const Run& run, std::string_view value) {
  if (platform::is_absolute_name(value)) return {};
  std::vector<std::string> folders{strip_trailing_backslash(run.start_dir) + platform::kPathSeparator};
  const Settings& s = run.settings;
  const std::string& second = !dir_text(s.document_dir).empty() ? dir_text(s.document_dir) : dir_text(s.work_dir);
  if (!second.empty() && second != folders.front()) folders.push_back(second);
  return folders;
}

}  // namespace

std::span<const std::string_view> config_keys() { return kConfigKeyNames; }

bool begins_with_config_key(std::string_view key) {
  for (std::string_view k : kConfigKeyNames)
    if (starts_with(key, k)) return true;
  return false;
}

std::span<const std::string_view> document_code_names() { return kDocumentCodeSpellings; }

std::optional<char> digit_wildcard_named(std::string_view value) {
  if (value.size() != 1 || kDigitWildcards.find(value[0]) == std::string_view::npos) return std::nullopt;
  return value[0];
}

void parse_line_ranges(JobState& job, std::string_view text) {
  size_t begin = (!text.empty() && text[0] == ',') ? 1 : 0;
  for (size_t k = 0; k < kLineRangeSlots; ++k) {
    if (k > 0) {
      size_t comma = text.find(',', begin);
      if (comma == std::string_view::npos) return;
      begin = comma + 1;
    }
    if (begin >= text.size()) return;
    if (static_cast<size_t>(job.range_count) >= kLineRangeSlots) return;
    job.ranges[static_cast<size_t>(job.range_count)] = read_range(text.substr(begin));
    ++job.range_count;
  }
}

std::optional<DocumentCode> document_code_named(std::string_view value) {
  for (const auto& entry : kDocumentCodeNames)
    if (value == entry.name) return entry.code;
  return std::nullopt;
}

Name look_up_document(const Run& run, const Name& value) {
  if (platform::is_absolute_name(value.text)) return value;
  const std::string start = strip_trailing_backslash(run.start_dir) + platform::kPathSeparator;
  Name candidate{start + value.text, start + value.spelling};
  // A name that matches several entries is taken, so that its open fails
  // with its path instead of another folder's file being used.
  if (platform::path_exists(candidate.spelling) || platform::name_is_ambiguous(candidate.spelling))
    return candidate;
  const Settings& s = run.settings;
  return {dir_text(s.document_dir) + value.text, as_written(s.document_dir, s.written.document_dir) + value.spelling};
}

void apply_config_line(Run& run, std::string& line) { apply_config_line(run, line, line); }

void apply_config_line(Run& run, std::string& line, std::string written) {
  squeeze_blanks(line);
  squeeze_blanks(written);
  JobState& job = run.job;
  const Settings& s = run.settings;
  for (const auto& entry : kConfigKeys) {
    if (!starts_with(line, entry.key)) continue;
    const std::string_view value = std::string_view(line).substr(entry.key.size());
    const std::string_view spelling =
        written.size() == line.size() ? std::string_view(written).substr(entry.key.size()) : value;
    switch (entry.what) {
      case ConfigKey::Doc: {
        Name document = look_up_document(run, {std::string(value), std::string(spelling)});
        job.document_path = std::move(document.text);
        job.written.document_path = std::move(document.spelling);
        job.document_folders = document_folders(run, value);
        break;
      }
      case ConfigKey::Kmx:
        job.card_path = followed_by(dir_text(s.card_dir), value);
        job.written.card_path = followed_by(as_written(s.card_dir, s.written.card_dir), spelling);
        break;
      case ConfigKey::Src:
        job.source_path = followed_by(dir_text(s.source_dir), value);
        job.written.source_path = followed_by(as_written(s.source_dir, s.written.source_dir), spelling);
        break;
      case ConfigKey::EmptyLines: job.empty_line_limit = low16(read_number(value)); break;
      case ConfigKey::Division: job.division = low16(read_number(value)); break;
      case ConfigKey::TabWidth: job.tab_width = low16(read_number(value)); break;
      case ConfigKey::Ranges: parse_line_ranges(job, value); break;
      case ConfigKey::Code: job.document_code = document_code_named(value).value_or(DocumentCode::Auto); break;
      case ConfigKey::DigitWildcard:
        // A value that names no wildcard leaves the key as if it were not there.
        if (const std::optional<char> wildcard = digit_wildcard_named(value)) job.digit_wildcard = *wildcard;
        break;
      case ConfigKey::Ignored: break;
    }
    return;
  }
}

}  // namespace rivuvu
