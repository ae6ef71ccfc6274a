// The site's search index: a script file of the site (search-index.js)
// that search.html loads, so that the search works from pages opened on
// disk, where a page may load no other file. It holds, for every page in
// file order, its name, its heading and its text as the search reads it,
// and is written in pieces, each page's once, in one pass.
#pragma once

#include <string>
#include <string_view>

namespace rivuvu::html {

// A page's text as the search reads it: its lines of text (no menu lines,
// no continuation links) joined, each without its blanks (ASCII or
// full-width) at either end,
// and every run of blanks inside one blank. Where a line that ends with a
// Japanese character runs on into one that begins with one, the two are
// joined with nothing between them, as the text was cut there; any other
// two lines, and paragraphs, are joined by one blank. Kept as the body of
// a string of the script.
class SearchText {
 public:
  // A line in UTF-8.
  void add_line(std::string_view utf8);
  // The next line begins a paragraph of its own (after a heading, say), as
  // after an empty line.
  void end_paragraph() { paragraph_ = !text_.empty(); }
  void clear();
  const std::string& script_text() const { return text_; }

 private:
  std::string text_;
  bool ends_wide_ = false;  // the text ends with a character other than ASCII
  bool paragraph_ = false;  // an empty line came since the last line of text
};

// The start and the end of the index file.
std::string_view search_index_start();
std::string_view search_index_end();

// Appends the index entry of a page: its name and heading (UTF-8) and its
// text, each as a string of the script.
void append_search_entry(std::string& out, std::string_view page, std::string_view heading_utf8,
                         const SearchText& text);

// Appends UTF-8 text as a string of the script, quotes included.
void append_script_string(std::string& out, std::string_view utf8);

}  // namespace rivuvu::html
