// The card file grammar that every reader of card files shares: markers,
// number widths, the continuation labels, Shift-JIS byte classes and the
// scanner that finds caret codes in a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/encoding.h"

namespace rivuvu::card {

inline constexpr std::string_view kHeaderPrefix = "#Filename:";
// The header line of a merged card file, whose own card 000 lists its inputs.
inline constexpr std::string_view kMergedHeader = "#Filename:FILES.$$$";
inline constexpr std::string_view kCardStartMarker = "^CS";
inline constexpr std::string_view kCardEndLine = "^CE";
inline constexpr std::string_view kLinkMarker = "^LC";
inline constexpr std::string_view kLinkEndMarker = "^E";
inline constexpr std::string_view kPopupCodeMarker = "^P";
inline constexpr std::string_view kPopupLinkMarker = "^LP";
inline constexpr std::string_view kSystemMarker = ",SYSTEM";
inline constexpr char kCaret = '^';

inline constexpr size_t kCardDigits = 3;
inline constexpr size_t kPopupDigits = 2;
inline constexpr int kLastCardNumber = 999;
inline constexpr int kLastPopupNumber = 29;
// A page holds fewer counted bytes than this.
inline constexpr uint32_t kPageByteLimit = 4500;
// The most bytes of one text line.
inline constexpr size_t kTextLineBytes = 79;
// The bytes of a link line that are not its title: "^LC", three digits, "^E".
inline constexpr size_t kLinkCodeBytes = 8;

// The continuation labels in Shift-JIS: "<続く>" and "<戻る>".
inline constexpr std::string_view kContinuedLabel = "<\x91\xb1\x82\xad>";
inline constexpr std::string_view kBackLabel = "<\x96\xdf\x82\xe9>";

using platform::is_lead_byte;
using platform::is_second_byte;
using platform::is_single_byte;

// Where a line stops being Shift-JIS.
struct ShiftJisFault {
  enum Kind { None, BadByte, SplitCharacter } kind = None;
  size_t column = 0;  // 0-based byte offset of the offending byte
};
// The first fault of a line (its line end removed); a lead byte at the end
// is a character split across two lines.
ShiftJisFault find_shift_jis_fault(std::string_view line);

// Readable bytes after a line that line_facts may look at (and ignores).
inline constexpr size_t kLineSlack = 64;

// What one pass over a line's bytes tells.
struct LineFacts {
  ShiftJisFault fault;
  size_t first_cr = std::string_view::npos;  // offset of a carriage return
  bool has_caret = false;                    // it may hold codes
};
// `slack`: kLineSlack readable bytes follow the line in memory.
LineFacts line_facts(std::string_view line, bool slack);

// The facts of many lines from one pass over their bytes as they stand in
// the file, line ends included: one bit per byte where Shift-JIS breaks,
// where a carriage return and where a caret stands.
class ByteMaps {
 public:
  // Maps `size` bytes, which kLineSlack readable zero bytes follow.
  void map(const char* bytes, size_t size);
  // The facts of `line`, which starts at `start` of the mapped bytes and
  // is followed there by its line end (or by the end of the bytes).
  LineFacts facts(std::string_view line, size_t start) const;
  // True when the line of `length` bytes at `start` holds a caret, a
  // carriage return or a byte that is not Shift-JIS (a character cut off
  // at its end included): when facts() has something to tell.
  bool notable(size_t start, size_t length) const;
  // The offset of the first line feed at or after `from` in the mapped
  // `bytes`, or `size` when none follows.
  size_t next_line_feed(const char* bytes, size_t size, size_t from) const;

 private:
  std::vector<uint64_t> broken_, cr_, caret_, lf_;
  // broken_ | cr_ | caret_: most lines have none of them, which one look
  // at this map tells.
  std::vector<uint64_t> notable_;
};

enum class CodeKind { CardStart, Link, PopupCode, PopupLink, LinkEnd };

// A caret code found in a line, with its number: a card number ("^CS",
// "^LC") is three digits, or every digit between "[" and "]" as a source
// card file writes it; a popup number ("^P", "^LP") is two digits. What
// follows the number is the label or the text.
struct Code {
  CodeKind kind;
  size_t at = 0;        // offset of the caret
  size_t end = 0;       // offset after the code and its number
  int number = -1;      // -1 when no digit follows the code
  size_t digits = 0;    // how many digits the number has
  bool bracketed = false;  // the number stood as "[nnn]"
};

// Where a caret may open a code: only where a character begins, as every
// reader of card files sees them, or at every byte, as the merge renumbers
// them (a caret that is the second byte of a double-byte character too).
enum class CaretRule { CharacterStart, EveryByte };

// The next caret code at or after `from`. False when none.
bool next_code(std::string_view line, size_t from, Code& code, CaretRule rule = CaretRule::CharacterStart);

// The offset right after a code's marker: where its number stands.
size_t number_field(const Code& code);

// The text of a link's label: from `after` (the end of its ^LC code) up to
// the next "^E", or to the end of the line when none follows (found false).
struct Label {
  std::string_view text;
  size_t end = 0;  // offset after the "^E" (or the line's size)
  bool found = false;
};
Label link_label(std::string_view line, size_t after);

// True for a line of blanks and whole links ("^LC" ... "^E") only, with
// at least one link: a menu line, whose links make the card tree.
bool is_menu_line(std::string_view line);

// The links of a continuation block, each alone on its line as
// " ^LCnnn<続く>^E" and " ^LCnnn<戻る>^E".
enum class BlockLink { None, Forward, Back };
struct BlockLinkLine {
  BlockLink kind = BlockLink::None;
  Code code{CodeKind::Link};
};
BlockLinkLine block_link_line(std::string_view line);

// Calls `each(code, label)` for the codes of a line of a card's text, in
// order, as every reader takes them: a link with its label, after which
// the line goes on past the label's "^E", so that what a label holds is
// its text (`label` is empty for the other codes).
template <class Each>
void for_each_code(std::string_view line, Each&& each) {
  Code code;
  for (size_t i = 0; next_code(line, i, code);) {
    Label label;
    if (code.kind == CodeKind::Link) {
      label = link_label(line, code.end);
      i = label.end;
    } else {
      i = code.end > code.at ? code.end : code.at + 1;
    }
    each(code, label);
  }
}

// The code of a card start line (which begins with "^CS"). Nothing but a
// system marker may follow its number, so every digit after three is read
// as part of it: a number too wide is read whole (digits tells).
Code card_start_code(std::string_view line);

}  // namespace rivuvu::card
