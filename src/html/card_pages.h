// The web page of each card: its text as it stands, in a fixed-width font,
// links where the codes stand, and the navigation to the contents, the
// card's parent and the cards before and after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "card/line_reader.h"
#include "html/site.h"

namespace rivuvu::html {

// Takes each page as it is made.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // The page of card `c`; false stops the rendering.
  virtual bool page(uint32_t c, std::string_view page) = 0;
};

// Renders the pages of cards [first, last) in one pass over their lines,
// read from `reader` (open on the card `file`, read from anywhere). Appends
// a warning line to `warnings` for each line whose bytes are not Shift-JIS.
// Returns why the rendering stopped short (the file cannot be read, or
// changed since it was scanned), or an empty text (also when the sink
// stopped it).
std::string render_card_pages(const Site& site, const std::string& file, card::LineReader& reader, uint32_t first,
                              uint32_t last, PageSink& sink, std::string& warnings);

}  // namespace rivuvu::html
