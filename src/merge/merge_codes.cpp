#include "merge/merge_codes.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace rivuvu {
namespace {

constexpr std::string_view kSystemWord = "SYSTEM";
constexpr char kQuote = '"';

// The number of a code's field: an optional sign and at least one digit,
// within `field`. Nothing when no digit stands there.
std::optional<std::pair<size_t, int32_t>> read_field(std::string_view field) {
  size_t i = 0;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
  size_t first_digit = i;
  while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i;
  if (i == first_digit) return std::nullopt;
  return std::pair{i, read_number(field.substr(0, i))};
}

// The merge's kind of a code that carries a number (any but a link end).
CodeKind merge_kind(card::CodeKind kind) {
  switch (kind) {
    case card::CodeKind::Link: return CodeKind::Link;
    case card::CodeKind::PopupCode: return CodeKind::Popup;
    case card::CodeKind::PopupLink: return CodeKind::PopupLink;
    case card::CodeKind::CardStart:
    case card::CodeKind::LinkEnd: break;
  }
  return CodeKind::CardStart;
}

}  // namespace

size_t code_width(CodeKind kind) { return is_card_kind(kind) ? card::kCardDigits : card::kPopupDigits; }

std::optional<CodeHit> find_next_code(std::string_view line, size_t from) {
  card::Code code;
  for (size_t at = from; card::next_code(line, at, code, card::CaretRule::EveryByte); at = code.at + 1) {
    if (code.kind == card::CodeKind::LinkEnd) continue;
    const CodeKind kind = merge_kind(code.kind);
    // The merge reads a number of its own: the sign and digits of the
    // code's field, which it overwrites whatever they hold.
    const size_t digits = card::number_field(code);
    if (auto field = read_field(line.substr(digits, code_width(kind))))
      return CodeHit{kind, code.at, digits, field->first, field->second};
  }
  return std::nullopt;
}

bool is_marked_card_start(std::string_view line) {
  return starts_with(line, card::kCardStartMarker) && line.find(kSystemWord) != std::string_view::npos;
}

std::string system_name_of(std::string_view line) {
  size_t open = line.find(kQuote);
  if (open == std::string_view::npos) return {};
  std::string_view rest = line.substr(open + 1);
  size_t close = rest.find(kQuote);
  if (close == std::string_view::npos) close = std::min(rest.find('\n'), rest.size());
  return std::string(rest.substr(0, close));
}

void remove_system_marker(std::string& line) {
  std::string kept;
  size_t copied = 0;
  for (size_t at = line.find(card::kSystemMarker); at != std::string::npos;
       at = line.find(card::kSystemMarker, copied)) {
    kept.append(line, copied, at - copied);
    size_t next = at + card::kSystemMarker.size();
    // The character after the word opens the name.
    if (next < line.size() && line[next] != '\n') ++next;
    size_t end = line.find_first_of("\"\n", next);
    if (end == std::string::npos) {
      next = line.size();
    } else {
      next = line[end] == kQuote ? end + 1 : end;
    }
    copied = next;
  }
  if (copied == 0) return;
  kept.append(line, copied);
  line = std::move(kept);
}

}  // namespace rivuvu
