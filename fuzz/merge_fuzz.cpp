// Card file bytes through the merge. The data is cut into two or three input
// card files at each "=====\n" line (into two halves when there is none). An
// input that begins with "!" and one more byte takes that byte as switches:
// 1 a missing input between the first two, 2 the output named like the first
// input, 4 an earlier output file.
//
// A model of the merge rules gives what the output must hold: the file-list
// card with one line per input, then every input's reads with their system
// markers removed and every card and popup number shifted by the input's
// bases, in order; or, when a number passes its limit, the error, with the
// earlier output as it was. Either way no temporary file may be left.
//
// The merge runs on the memory host: its files exist in this process alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/state.h"
#include "card/card_format.h"
#include "fuzz_support.h"
#include "merge/card_merge.h"
#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/text_file.h"

using namespace rivuvu;
using rivuvu::fuzz::check;
namespace memory = rivuvu::platform::memory_host;

namespace {

constexpr std::string_view kInputSeparator = "=====\n";
constexpr size_t kMostInputs = 3;
constexpr uint8_t kMissingInput = 1, kOutputIsFirstInput = 2, kEarlierOutput = 4;
constexpr std::string_view kEarlier = "earlier output\r\n";

struct Code {
  std::string_view marker;
  bool card;
  bool counted;  // a card start or popup code, which raises its maximum
  size_t width;
};
constexpr Code kCodes[] = {{"^CS", true, true, kCardDigits},
                           {"^LC", true, false, kCardDigits},
                           {"^P", false, true, kPopupDigits},
                           {"^LP", false, false, kPopupDigits}};

// The merge's result by its rules, or the detail of the error that ends it.
struct ModelMerge {
  std::string work;  // the renumbered lines of all inputs
  std::vector<int32_t> tops;  // the card base of each input that opened
  std::optional<std::string> error;
};

// ",SYSTEM", the character after it and everything up to and including the
// next double quote are left out (up to the line feed when no quote
// follows); the line feed stays.
void append_without_markers(std::string& out, std::string_view read) {
  size_t i = 0;
  for (size_t at; (at = read.find(",SYSTEM", i)) != std::string_view::npos;) {
    out.append(read.substr(i, at - i));
    size_t j = at + 7;
    if (j < read.size() && read[j] != '\n') ++j;
    while (j < read.size() && read[j] != '"' && read[j] != '\n') ++j;
    if (j < read.size() && read[j] == '"') ++j;
    i = j;
  }
  out.append(read.substr(i));
}

// True when `text` holds `marker` at `at`. Byte by byte: this runs at every
// caret of every input.
bool holds_at(std::string_view text, size_t at, std::string_view marker) {
  if (text.size() - at < marker.size()) return false;
  for (size_t i = 0; i < marker.size(); ++i)
    if (text[at + i] != marker[i]) return false;
  return true;
}

std::string padded(int32_t value, size_t width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*d", static_cast<int>(width), value);
  return text;
}

ModelMerge model_merge(const std::vector<std::optional<std::string>>& inputs) {
  static const std::string cards_over = platform::sjis("カード総数オーバー");
  static const std::string popups_over = platform::sjis("ポップアップ総数オーバー");
  ModelMerge m;
  int32_t card_base = 1, popup_base = 0, card_max = 0, popup_max = 0;
  for (const auto& input : inputs) {
    if (!input) continue;
    if (card_base >= kMergedCardLimit) {
      m.error = cards_over;
      return m;
    }
    m.tops.push_back(card_base);
    std::string text;
    text.reserve(input->size());
    fuzz::ModelReads reads(*input, platform::kShortLineBuffer);
    std::string_view read;
    while (reads.next(read)) {
      if (read.starts_with("^CS") && read.find("SYSTEM") != std::string_view::npos)
        append_without_markers(text, read);
      else
        text.append(read);
    }
    size_t pos = 0;
    for (size_t caret = text.find('^'); caret != std::string::npos; caret = text.find('^', caret + 1)) {
      if (caret < pos) continue;
      for (const Code& code : kCodes) {
        if (!holds_at(text, caret, code.marker)) continue;
        const size_t digits = caret + code.marker.size();
        const std::string_view field = std::string_view(text).substr(digits, code.width);
        size_t len = (!field.empty() && (field[0] == '-' || field[0] == '+')) ? 1 : 0;
        const size_t first_digit = len;
        while (len < field.size() && field[len] >= '0' && field[len] <= '9') ++len;
        if (len == first_digit) break;
        int32_t number = 0;
        for (size_t i = first_digit; i < len; ++i) number = number * 10 + (field[i] - '0');
        if (field[0] == '-') number = -number;
        if (code.counted) {
          int32_t& max = code.card ? card_max : popup_max;
          max = std::max(max, number);
          if (max + (code.card ? card_base : popup_base) >= (code.card ? kMergedCardLimit : kMergedPopupLimit)) {
            m.error = code.card ? cards_over : popups_over;
            return m;
          }
        }
        const std::string value = padded(number + (code.card ? card_base : popup_base), code.width);
        if (value.size() > code.width) {
          m.error = code.card ? cards_over : popups_over;
          return m;
        }
        m.work.append(text, pos, digits - pos);
        m.work += value;
        pos = digits + len;
        caret = pos - 1;
        break;
      }
    }
    m.work.append(text, pos);
    card_base += card_max + 1;
    popup_base += popup_max + 1;
  }
  return m;
}

std::vector<std::string> cut_inputs(std::string_view data) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < kMostInputs) {
    const size_t sep = data.find(kInputSeparator);
    if (sep == std::string_view::npos) break;
    parts.emplace_back(data.substr(0, sep));
    data.remove_prefix(sep + kInputSeparator.size());
  }
  parts.emplace_back(data);
  if (parts.size() == 1) {
    const std::string whole = parts[0];
    parts = {whole.substr(0, whole.size() / 2), whole.substr(whole.size() / 2)};
  }
  return parts;
}

void check_file_list(const std::vector<std::string_view>& lines, const std::vector<std::string>& names,
                     const std::vector<int32_t>& tops) {
  static constexpr std::string_view start[] = {"#Filename:FILES.$$$", "^CS000", "", "",
                                               "   FileList       System Jamp",
                                               "  --------------+------------------------------"};
  constexpr size_t start_lines = std::size(start);
  check(lines.size() >= start_lines + names.size() + 1, "the file-list card is short");
  for (size_t i = 0; i < start_lines; ++i) check(lines[i] == start[i], "file-list card line ", i + 1, " wrong");
  for (size_t k = 0; k < names.size(); ++k) {
    std::string name = names[k];
    if (name.size() < kFileListNameWidth) name.append(kFileListNameWidth - name.size(), ' ');
    const std::string want = "   ^LC" + padded(tops[k], kCardDigits) + name + "^E";
    const std::string_view line = lines[start_lines + k];
    check(line.starts_with(want), "file-list line of ", names[k], " wrong: ", line);
    // What follows are the links to the input's system cards, whose names
    // may hold anything but a line end.
    if (line.size() > want.size())
      check(line.substr(want.size(), 6) == "   ^LC" && line.size() >= want.size() + 11 && line.ends_with("^E"),
            "file-list line of ", names[k], " holds more than links: ", line);
  }
  check(lines[start_lines + names.size()] == "^CE", "the file-list card does not end after its lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  uint8_t switches = 0;
  if (bytes.size() >= 2 && bytes[0] == '!') {
    switches = static_cast<uint8_t>(bytes[1]);
    bytes.remove_prefix(2);
  }
  const std::string dir = "/merge";
  const fuzz::FreshMemoryHost host;
  memory::put_folder(dir);
  const std::vector<std::string> parts = cut_inputs(bytes);

  std::vector<std::string> names;
  std::vector<std::optional<std::string>> contents;
  std::vector<std::string> opened_names;
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string name = "IN" + std::to_string(k + 1) + ".KMX";
    memory::put_file(dir + "/" + name, parts[k]);
    names.push_back(dir + "/" + name);
    contents.push_back(parts[k]);
    opened_names.push_back(name);
    if (k == 0 && (switches & kMissingInput)) {
      names.push_back(dir + "/MISSING.KMX");
      contents.push_back(std::nullopt);
    }
  }
  const bool output_is_input = switches & kOutputIsFirstInput;
  const std::string output = output_is_input ? names[0] : dir + "/OUT.KMX";
  const bool earlier = output_is_input || (switches & kEarlierOutput);
  if (!output_is_input && earlier) memory::put_file(output, kEarlier);
  const std::string before = earlier ? memory::file_bytes(output).value_or("") : std::string();
  const std::vector<std::string> files_before = memory::list_folder(dir);

  Run run;
  platform::MemoryConsole console;
  run.console = &console;
  run.start_dir = dir;
  run.settings.work_dir = dir + "/";
  std::optional<FatalError> error;
  try {
    merge_card_files(run, output, names);
  } catch (const FatalError& e) {
    error = e;
  }

  const ModelMerge model = model_merge(contents);
  std::vector<std::string> files_after = files_before;
  if (!earlier && !model.error) {
    files_after.push_back("OUT.KMX");
    std::sort(files_after.begin(), files_after.end());
  }
  check(memory::list_folder(dir) == files_after, "the merge left other files than its output");
  if (model.error) {
    check(error && error->kind() == ErrorKind::Else && error->detail() == *model.error,
          "the merge did not stop at the number beyond its limit");
    if (earlier) check(memory::file_bytes(output).value_or("") == before, "a failed merge changed the earlier output");
    return 0;
  }
  check(!error, "the merge failed: ", error ? error->detail() : std::string());

  const std::string merged = memory::file_bytes(output).value_or("");
  std::vector<std::string_view> lines;
  bool ends = false;
  check(fuzz::split_crlf(merged, lines, ends), "the merged file is not CR LF text");
  opened_names.resize(model.tops.size());
  check_file_list(lines, opened_names, model.tops);
  // The head ends after the file-list card; the rest is the inputs' text.
  size_t head_bytes = 0;
  for (size_t i = 0; i < 6 + opened_names.size() + 1; ++i) head_bytes += lines[i].size() + 2;
  check(fuzz::is_crlf_of(std::string_view(merged).substr(head_bytes), model.work),
        "the inputs' lines are not all in the output as renumbered");
  return 0;
}
