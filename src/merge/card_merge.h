// The merge of several card files into one: a file-list card (card 000) with
// a link to every input and to its system cards, then every input's lines
// with card and popup numbers shifted so that no two inputs share a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/state.h"

namespace rivuvu {

// Highest card number plus one, and highest popup number plus one, that a
// merged card file can hold.
inline constexpr int32_t kMergedCardLimit = 1000;
inline constexpr int32_t kMergedPopupLimit = 30;
// Digits of a card number and of a popup number.
inline constexpr size_t kCardDigits = 3;
inline constexpr size_t kPopupDigits = 2;
// One progress mark per this many line reads of a merge.
inline constexpr uint64_t kMergeProgressInterval = 100;
// The file names in the file-list card are padded to this width.
inline constexpr size_t kFileListNameWidth = 12;

// The names of the head file and the work file, put directly behind the work
// directory.
inline constexpr std::string_view kHeadFileName = "HEAD.$$$";
inline constexpr std::string_view kWorkFileName = "WORK.$$$";

// The codes that a merge renumbers, in the order in which they are tried.
enum class CodeKind { CardStart, Link, Popup, PopupLink };

struct CodeHit {
  CodeKind kind;
  size_t code_pos;    // the caret
  size_t digits_pos;  // the first character after the code
  size_t digits_len;  // characters of the number: an optional sign and digits
  int32_t number;
};

// The digits a code's number is written with.
size_t code_width(CodeKind kind);

// The next code at or after `from` whose number has at least one digit. The
// number is the sign and digits directly after the code, at most the code's
// width of characters; it never takes in a line feed. Carets are looked at
// byte by byte, so one that is the second byte of a double-byte character
// also begins a code.
std::optional<CodeHit> find_next_code(std::string_view line, size_t from);

// True for a line that begins with a card start code and holds SYSTEM.
bool is_marked_card_start(std::string_view line);

// The text after the line's first double quote, up to the second one (or up
// to the line's end when no second one follows); empty without a quote.
std::string system_name_of(std::string_view line);

// Removes every ",SYSTEM" marker with its quoted name from the line. A
// marker that no closing quote ends runs to the end of the line; the line
// feed always stays.
void remove_system_marker(std::string& line);

// Merges the inputs, in order, into the output file. Missing inputs are
// reported and passed over. The output is replaced only when the merge is
// complete; the head file and the work file never outlive the call. They
// must be this user's regular files (FileOpen otherwise), and a second
// merge in the same work directory waits until the first has removed them.
// Errors end the run through fatal_error.
void merge_card_files(const Run& run, const Name& output, const std::vector<Name>& inputs);
// The same for names spelt as they are printed.
void merge_card_files(const Run& run, const std::string& output_name,
                      const std::vector<std::string>& input_names);

}  // namespace rivuvu
