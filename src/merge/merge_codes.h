// The codes that a merge renumbers, found by the card grammar's scanner at
// every byte as the merge has always read them, with the fields it
// overwrites, and the system marker of a card start line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "card/grammar.h"

namespace rivuvu {

// Highest card number plus one, and highest popup number plus one, that a
// merged card file can hold.
inline constexpr int32_t kMergedCardLimit = card::kLastCardNumber + 1;
inline constexpr int32_t kMergedPopupLimit = card::kLastPopupNumber + 1;

// The codes that a merge renumbers, in the order in which they are tried.
enum class CodeKind { CardStart, Link, Popup, PopupLink };

struct CodeHit {
  CodeKind kind;
  size_t code_pos;    // the caret
  size_t digits_pos;  // the first character after the code
  size_t digits_len;  // characters of the number: an optional sign and digits
  int32_t number;
};

// True for the codes that carry card numbers, false for popup numbers.
inline bool is_card_kind(CodeKind kind) { return kind == CodeKind::CardStart || kind == CodeKind::Link; }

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

}  // namespace rivuvu
