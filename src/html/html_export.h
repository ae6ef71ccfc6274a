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
// `out`. Returns the exit status (base/exit_status.h): Success when every
// page was written, WrongInput when the file is no card file (or a source
// card file), FileFailed when it cannot be read or a page cannot be written.
int export_card_file(const std::string& file, const std::string& dir, std::ostream& out,
                     std::ostream& err);

}  // namespace rivuvu::html
