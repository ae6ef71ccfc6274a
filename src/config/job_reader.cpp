#include "config/job_reader.h"

#include <array>
#include <string_view>

#include "config/job_file_encoding.h"
#include "config/params.h"
#include "config/text.h"
#include "driver/fatal.h"
#include "merge/cat_commands.h"
#include "platform/encoding.h"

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

void reset_job_lists(JobState& job) {
  job.cut_list.clear();
  job.pass_list.clear();
  job.patterns.clear();
  job.empty_line_limit = kDefaultEmptyLineLimit;
  job.division = 0;
  job.tab_width = kDefaultTabWidth;
  job.range_count = 0;
  job.document_code = DocumentCode::Auto;
}

// Appends a string to a list whose last slot must stay empty.
void store(std::vector<std::string>& list, size_t slots, std::string text,
           const char* overflow_message_utf8) {
  list.push_back(std::move(text));
  if (list.size() == slots)
    fatal_error(ErrorKind::Else, platform::sjis(overflow_message_utf8));
}

void handle_content(Run& run, Section section, std::string line) {
  switch (section) {
    case Section::Comment:
      run.say(line);
      return;
    case Section::Config:
      trim_line(line);
      upcase(line);
      apply_config_line(run, line);
      return;
    case Section::Cat:
      trim_line(line);
      upcase(line);
      handle_cat_line(run, line);
      return;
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

// Moves the reader past the lines of earlier jobs: straight to the recorded
// position when the file is unchanged since it was recorded, else by
// reading them again.
void skip_consumed_lines(Run& run, platform::TextReader& file) {
  const JobFileMark& mark = run.job_mark;
  if (mark.consumed_lines == run.consumed_lines && mark.stamp == file.stamp() &&
      file.seek(mark.offset))
    return;
  std::string discard;
  for (int32_t i = 0; i < run.consumed_lines; ++i)
    if (!file.read_line(discard, platform::kLineBuffer)) break;
}

}  // namespace

std::string key_form(std::string line) {
  trim_line(line);
  squeeze_blanks(line);
  upcase(line);
  return line;
}

int read_job(Run& run) {
  platform::TextReader file;
  if (!file.open(run.job_path)) fatal_error(ErrorKind::FileOpen, run.job_path);
  if (const platform::AnonymousFile* copy = utf8_job_file_copy(run, file.stamp()))
    if (!file.open_descriptor(copy->fd())) fatal_error(ErrorKind::FileOpen, run.job_path);
  reset_job_lists(run.job);
  skip_consumed_lines(run, file);

  Section section = Section::Comment;
  int result = 0;
  std::string line;
  while (file.read_line(line, platform::kLineBuffer)) {
    ++run.consumed_lines;
    if (section != Section::Comment && !line.empty() && line[0] == '\n') continue;
    if (!line.empty() && line[0] == ':') continue;
    const std::string key = key_form(line);
    if (key == kJobSeparator) {
      result = 1;
      break;
    }
    for (const auto& word : kSectionWords) {
      if (!starts_with(key, word.word)) continue;
      section = word.section;
      if (section == Section::Config) run.say("\n");
      break;
    }
    if (!key.empty() && key[0] == '@') continue;
    handle_content(run, section, line);
  }
  run.job_mark = {run.consumed_lines, file.position(), file.stamp()};
  run.say("\n");
  return result;
}

}  // namespace rivuvu
