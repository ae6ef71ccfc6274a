// A card file as a static web site: one page per card (card 000 is
// index.html), a contents page of the whole card tree, a page of all cards,
// a search page with its script and index, and one style sheet. Text is
// shown as it stands, in a fixed-width font, every character escaped; no
// page holds a script of its own or needs the network.
#pragma once

#include <ostream>
#include <string>

namespace rivuvu::html {

// Writes the site of the card file `file` into the folder `dir`: built
// beside it and put in its place when whole, an earlier site of the
// program's replaced, anything else in it kept (see html/site_folder.h).
// Warnings and progress go to `err`, the closing line to `out`. Returns the
// exit status (base/exit_status.h): Success when every page was written,
// WrongInput when the file is no card file (or a source card file),
// FileFailed when it cannot be read, a page cannot be written or `dir` is
// refused. Memory or a thread that cannot be had throws (std::bad_alloc),
// for the caller to report; nothing is then left beside `dir`.
int export_card_file(const std::string& file, const std::string& dir, std::ostream& out,
                     std::ostream& err);

}  // namespace rivuvu::html
