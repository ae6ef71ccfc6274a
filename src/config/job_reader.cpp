#include "config/job_reader.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "base/spelling.h"
#include "base/text.h"
#include "config/caution.h"
#include "config/job_file_encoding.h"
#include "config/params.h"
#include "platform/encoding.h"
#include "platform/failure_reason.h"
#include "platform/text_file.h"

namespace rivuvu {
namespace {

enum class Section { Comment, Config, CutLine, Top, L1, L2, L3, L4, PassLine, Cat };

struct SectionWord {
  std::string_view word;
  Section section;
};

// Tried in this order as prefixes of a line's key form: "@10" selects @1,
// "@TOPICS" @TOP, "@CATALOG" @CAT.
constexpr std::array<SectionWord, 10> kSectionWords{{
    {"@COMMENT", Section::Comment},
    {"@CONFIG", Section::Config},
    {"@CUTLINE", Section::CutLine},
    {"@TOP", Section::Top},
    {"@1", Section::L1},
    {"@2", Section::L2},
    {"@3", Section::L3},
    {"@4", Section::L4},
    {"@PASSLINE", Section::PassLine},
    {"@CAT", Section::Cat},
}};

constexpr std::string_view kJobSeparator = "@NEXT";

constexpr auto kSectionWordTexts = [] {
  std::array<std::string_view, kSectionWords.size()> words{};
  for (size_t i = 0; i < kSectionWords.size(); ++i) words[i] = kSectionWords[i].word;
  return words;
}();

constexpr std::array<std::string_view, 2> kCatKeys{kMergeKey, kDeleteKey};

constexpr std::string_view kCodeKey = "CODE=";
constexpr std::string_view kTabKey = "TAB=";
constexpr std::string_view kDigitKey = "DIGIT=";

const SectionWord* find_section_word(std::string_view key) {
  for (const auto& word : kSectionWords)
    if (starts_with(key, word.word)) return &word;
  return nullptr;
}

// What a warning about a line says the line is, in Shift-JIS.
struct LineWarnings {
  std::string unknown_heading = platform::sjis("は知らない見出しなので読み飛ばしました.");
  std::string text_after_heading = platform::sjis("の見出しの後ろは使われません.");
  std::string unknown_key = platform::sjis("は知らないキーなので読み飛ばしました.");
  std::string unknown_code = platform::sjis("は知らない文字コードなので AUTO のままです.");
  std::string other_tab_width = platform::sjis("のタブ幅は 4 でも 8 でもないので 8 として使います.");
  std::string no_wildcard = platform::sjis("は数字の印にできる文字ではないので読み飛ばしました.");
  std::string did_you_mean = platform::sjis(" のことですか?");
  std::string codes_are = platform::sjis("使える値: ");
  std::string wildcards_are = platform::sjis("数字の印にできる文字: ");
};

const LineWarnings& line_warnings() {
  static const LineWarnings warnings;
  return warnings;
}

// Tells the user that a line of the job file does nothing, or not what it
// seems to: "注意:ジョブファイルの N 行目 "TEXT" <what>" and a line feed,
// TEXT as written without its line end, then the hint line when there is
// a hint.
void warn_about_line(const Run& run, int32_t line_number, std::string_view line, const std::string& what,
                     std::string_view hint = {}) {
  static const std::string before_number = platform::sjis("ジョブファイルの ");
  static const std::string after_number = platform::sjis(" 行目 \"");
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  const std::string number = std::to_string(line_number);
  std::string message = run.caution_word();
  message.reserve(message.size() + before_number.size() + number.size() + after_number.size() + line.size() +
                  what.size() + 3);
  message += before_number;
  message += number;
  message += after_number;
  message += line;
  message += "\" ";
  message += what;
  message += '\n';
  message += hint_line(hint);
  run.say(message);
}

// "WORD のことですか?" for the known word nearest to `word`, or nothing.
std::string did_you_mean(std::string_view word, std::span<const std::string_view> known) {
  const std::optional<size_t> nearest = nearest_word(word, known);
  if (!nearest) return {};
  return std::string(known[*nearest]) + line_warnings().did_you_mean;
}

// The hint for a line that begins with no known key: the key nearest to
// the text before its '=' (or to all of it), each compared without '='.
std::string key_hint(std::string_view key, std::span<const std::string_view> keys) {
  std::vector<std::string_view> names;
  for (std::string_view k : keys) names.push_back(k.substr(0, k.size() - 1));
  const std::string_view name = key.substr(0, key.find('='));
  const std::optional<size_t> nearest = nearest_word(name, names);
  if (!nearest) return {};
  return std::string(keys[*nearest]) + line_warnings().did_you_mean;
}

// "TITLE: A, B, C".
std::string listed(const std::string& title, std::span<const std::string_view> items, std::string_view between = ", ") {
  std::string text = title;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += between;
    text += items[i];
  }
  return text;
}

// Warns about a @CONFIG line (in key form) that does nothing, or does
// something else than it seems to.
void check_config_line(const Run& run, int32_t line_number, std::string_view line, std::string_view key) {
  const LineWarnings& w = line_warnings();
  if (key.empty()) return;
  if (!begins_with_config_key(key)) {
    warn_about_line(run, line_number, line, w.unknown_key, key_hint(key, config_keys()));
    return;
  }
  if (starts_with(key, kCodeKey)) {
    const std::string_view value = key.substr(kCodeKey.size());
    if (document_code_named(value)) return;
    std::string hint = did_you_mean(value, document_code_names());
    if (!hint.empty()) hint += ' ';
    warn_about_line(run, line_number, line, w.unknown_code, hint + listed(w.codes_are, document_code_names()));
  } else if (starts_with(key, kTabKey)) {
    const int width = low16(read_number(key.substr(kTabKey.size())));
    if (width != kNarrowTabWidth && width != kWideTabWidth) warn_about_line(run, line_number, line, w.other_tab_width);
  } else if (starts_with(key, kDigitKey)) {
    if (digit_wildcard_named(key.substr(kDigitKey.size()))) return;
    std::vector<std::string_view> marks;
    for (size_t i = 0; i < kDigitWildcards.size(); ++i) marks.push_back(kDigitWildcards.substr(i, 1));
    warn_about_line(run, line_number, line, w.no_wildcard, listed(w.wildcards_are, marks, " "));
  }
}

// Warns about a @CAT line (in key form) that names no command, and counts
// those that do.
void check_cat_line(Run& run, int32_t line_number, std::string_view line, std::string_view key) {
  if (key.empty()) return;
  for (std::string_view k : kCatKeys)
    if (starts_with(key, k)) {
      ++run.job.cat_commands;
      return;
    }
  warn_about_line(run, line_number, line, line_warnings().unknown_key, key_hint(key, kCatKeys));
}

// Tells the user, once in a run, of the first line of the job file that
// held a zero byte, which was read as 〓.
void warn_about_zero_bytes(const Run& run, JobFileCursor& cursor) {
  cursor.zero_bytes_told = true;
  run.say(run.caution_word() + zero_byte_text(platform::sjis("ジョブファイル"), static_cast<uint64_t>(cursor.line)) + "\n");
}

// Counts the job file's lines as the reads take them: a read continues the
// line of the read before it when that one stopped at the buffer's end
// without a line feed.
void count_line_of_read(JobFileCursor& cursor, const std::string& read) {
  if (cursor.read_ended_line) ++cursor.line;
  cursor.read_ended_line =
      (!read.empty() && read.back() == '\n') || read.size() < platform::kLineBuffer - 1;
}

// Appends a string to a list whose last slot must stay empty.
void store(std::vector<std::string>& list, size_t slots, std::string text,
           const char* overflow_message_utf8) {
  list.push_back(std::move(text));
  if (list.size() == slots)
    fatal_error(ErrorKind::Else, platform::sjis(overflow_message_utf8));
}

// Takes the line's text: `line` is left in no particular state.
void handle_content(Run& run, Section section, std::string& line, const CatLineHandler& on_cat_line) {
  switch (section) {
    case Section::Comment:
      run.say(line);
      return;
    case Section::Config: {
      trim_line(line);
      std::string written = line;
      upcase(line);
      apply_config_line(run, line, std::move(written));
      return;
    }
    case Section::Cat: {
      trim_line(line);
      std::string written = line;
      upcase(line);
      on_cat_line(run, std::move(line), std::move(written));
      return;
    }
    case Section::CutLine:
      trim_line(line);
      store(run.job.cut_list, kCutListSlots, std::move(line), "削除文字列数オーバー");
      return;
    case Section::PassLine:
      trim_line(line);
      store(run.job.pass_list, kPassListSlots, std::move(line), "無視文字列数オーバー");
      return;
    default: {
      trim_line(line);
      auto level = static_cast<uint8_t>(static_cast<int>(section) - static_cast<int>(Section::Top));
      run.job.patterns.push_back({std::move(line), level});
      if (run.job.patterns.size() == kHeadingPatternSlots)
        fatal_error(ErrorKind::Else, platform::sjis("見出し文字列数オーバー"));
      return;
    }
  }
}

void make_key_form(std::string& line) {
  trim_line(line);
  squeeze_blanks(line);
  upcase(line);
}

// Moves the reader past the lines of earlier jobs: straight to the recorded
// position when the file is unchanged since it was recorded, else by
// reading them again.
void skip_consumed_lines(const JobFileCursor& cursor, platform::TextReader& file) {
  const JobFileMark& mark = cursor.mark;
  if (mark.consumed_lines == cursor.consumed_lines && mark.stamp == file.stamp() &&
      file.seek(mark.offset))
    return;
  std::string discard;
  for (int32_t i = 0; i < cursor.consumed_lines; ++i)
    if (!file.read_line(discard, platform::kLineBuffer)) break;
}

}  // namespace

std::string key_form(std::string line) {
  make_key_form(line);
  return line;
}

int read_job(Run& run, JobFileCursor& cursor, const CatLineHandler& on_cat_line) {
  platform::TextReader file;
  if (!file.open(run.job_path))
    fatal_error(ErrorKind::FileOpen, run.job_path, hint_line(platform::why_not_readable(run.job_path)));
  if (const platform::AnonymousFile* copy = utf8_job_file_copy(run, cursor.copy, file.stamp()))
    if (!file.open_copy(*copy)) fatal_error(ErrorKind::FileOpen, run.job_path);
  file.replace_zero_bytes();
  run.job.clear();
  skip_consumed_lines(cursor, file);

  Section section = Section::Comment;
  int result = 0;
  std::string line, key;
  while (file.read_line(line, platform::kLineBuffer)) {
    ++cursor.consumed_lines;
    count_line_of_read(cursor, line);
    if (file.replaced_zero_bytes() && !cursor.zero_bytes_told) warn_about_zero_bytes(run, cursor);
    if (section != Section::Comment && !line.empty() && line[0] == '\n') continue;
    if (!line.empty() && line[0] == ':') continue;
    key.assign(line);
    make_key_form(key);
    if (key == kJobSeparator) {
      result = 1;
      break;
    }
    if (!key.empty() && key[0] == '@') {
      const SectionWord* word = find_section_word(key);
      if (!word || word->section != Section::Comment) run.job.names_sections = true;
      if (!word) {
        warn_about_line(run, cursor.line, line, line_warnings().unknown_heading,
                        did_you_mean(key, kSectionWordTexts));
        continue;
      }
      section = word->section;
      if (section == Section::Config) run.say("\n");
      if (key.size() > word->word.size())
        warn_about_line(run, cursor.line, line, line_warnings().text_after_heading);
      continue;
    }
    if (section == Section::Config) check_config_line(run, cursor.line, line, key);
    if (section == Section::Cat) check_cat_line(run, cursor.line, line, key);
    handle_content(run, section, line, on_cat_line);
  }
  cursor.mark = {cursor.consumed_lines, file.position(), file.stamp()};
  run.say("\n");
  return result;
}

}  // namespace rivuvu
