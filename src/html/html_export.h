// A card file as a static web site: one page per card (card 000 is
// index.html), a contents page of the whole card tree and one style sheet.
// Text is shown as it stands, in a fixed-width font, every character
// escaped; no page holds a script or needs the network.
#pragma once

#include <ostream>
#include <string>

namespace rivuvu::html {

// Writes the site of the card file `file` into the folder `dir` (made when
// missing; each file replaces an earlier one only when whole; nothing else
// in it is touched). Warnings and progress go to `err`, the closing line to
// `out`. Returns 0 when every page was written, 1 when the file is no card
// file (or a source card file) or a page cannot be written, 2 when the file
// cannot be read.
int export_card_file(const std::string& file, const std::string& dir, std::ostream& out,
                     std::ostream& err);

}  // namespace rivuvu::html
