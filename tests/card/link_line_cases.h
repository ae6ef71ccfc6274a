// Link lines as every reader of card files must read them, in one table:
// the scanner's number and label, whether the checker finds the line
// clean in a plain card file, and what the merge (which reads the sign and
// digits within a field of three characters at every caret, and writes the
// new number over them) makes of it with a card base of one. The lines stand in card 000 of a file whose card 001 is "Sub".
#pragma once

#include <string_view>

namespace rivuvu::test {

struct LinkLineCase {
  const char* name;
  std::string_view line;
  int number;              // the link's card number, -1 for none
  std::string_view label;  // its label as a reader shows it
  bool clean;              // no error in a plain card file
  std::string_view merged;  // the line after a merge, card base 1
};

inline constexpr LinkLineCase kLinkLineCases[] = {
    {"label_begins_with_digits", "^LC0011.1. Sub^E", 1, "1.1. Sub", true, "^LC0021.1. Sub^E"},
    {"label_of_digits_only", "^LC0012026^E", 1, "2026", true, "^LC0022026^E"},
    {"code_inside_text", "see ^LC001Sub^E here", 1, "Sub", true, "see ^LC002Sub^E here"},
    {"link_at_the_line_end", "see ^LC001", 1, "", false, "see ^LC002"},
    {"two_digits", "^LC01Sub^E", 1, "Sub", false, "^LC002Sub^E"},
    {"no_digit", "^LCSub^E", -1, "Sub", false, "^LCSub^E"},
    {"brackets_in_a_plain_file", "^LC[001]Sub^E", 1, "Sub", false, "^LC[001]Sub^E"},
    {"after_a_kanji_whose_second_byte_is_a_caret", "\x83\x5E^LC001Sub^E", 1, "Sub", true,
     "\x83\x5E^LC002Sub^E"},
};

}  // namespace rivuvu::test
