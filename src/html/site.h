// What every page of a web site made from a card file knows of the site:
// the file's cards and their tree, each card's page name and heading, the
// document's title, and the pieces that every page shares (the head, the
// bar with the search box, the breadcrumb and the navigation).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_links.h"
#include "card/card_scan.h"
#include "card/line_reader.h"

namespace rivuvu::html {

inline constexpr const char* kIndexPage = "index.html";
inline constexpr const char* kContentsPage = "contents.html";
inline constexpr const char* kAllPage = "all.html";
inline constexpr const char* kSearchPage = "search.html";
inline constexpr const char* kStyleSheet = "style.css";
inline constexpr const char* kSearchScript = "search.js";
inline constexpr const char* kSearchIndex = "search-index.js";
inline constexpr const char* kPageExtension = ".html";

// The page's own words, in UTF-8 as the pages are written.
inline constexpr const char* kContentsWord = "目次";
inline constexpr const char* kAllWord = "全文";
inline constexpr const char* kSearchWord = "検索";
inline constexpr const char* kUpWord = "上へ";
inline constexpr const char* kPreviousWord = "前へ";
inline constexpr const char* kNextWord = "次へ";
inline constexpr const char* kCardWord = "カード";

// The page name of card `c` of the file, the `occurrence`th card (from 1)
// of `number` in file order; a card without a number (-1) is named by its
// place, and the first card is the index page.
std::string page_name(int number, uint32_t occurrence, size_t c);

// The document's title, as the export finds it: the first line of text of
// the first card that holds a letter, a kana or a kanji.
struct DocumentTitle {
  std::string text;          // Shift-JIS, without blanks at either end; empty when no line has one
  bool first_line = false;   // it is the first card's first line of text, its heading
};
// Reads the first card's lines from `reader` (open on the file); empty
// when the file cannot be read.
DocumentTitle find_document_title(const card::CardIndex& index, card::LineReader& reader);

class Site {
 public:
  // `file` names the card file, whose name is the document's title when
  // neither `title` nor the header line gives one.
  Site(const card::CardIndex& index, const DocumentTitle& title, std::string_view file);

  const card::CardIndex& index() const { return index_; }
  const card::CardTree& tree() const { return tree_; }
  size_t card_count() const { return index_.cards.size(); }
  // The page of card `c`.
  const std::string& page(uint32_t c) const { return names_[c]; }
  const std::vector<std::string>& pages() const { return names_; }
  // Where card `c` stands in the page of all cards: its page's name
  // without the extension.
  std::string_view anchor(uint32_t c) const;

  // The document's title as HTML.
  const std::string& document_title() const { return title_html_; }
  // The heading of card `c`'s page as HTML and as plain UTF-8: its
  // heading line (the document's title for the first card), and for a
  // card of several pages "(k/n)", its page's number, after it.
  std::string heading(uint32_t c) const;
  std::string heading_text(uint32_t c) const;
  // The heading without the page's number, as HTML.
  const std::string& heading_base(uint32_t c) const { return base_html_[tree_.head[c] == card::kNoCard ? c : tree_.head[c]]; }
  // "(k/n)" for page k of a card's n pages; empty for a card of one page.
  std::string part(uint32_t c) const;
  // True when card `c`'s heading is its first line of text, which its
  // page then shows as its heading and not again in its text.
  bool heading_in_text(uint32_t c) const;
  // The card above card `c` in the tree (the head card of its card's
  // parent), or kNoCard.
  uint32_t up(uint32_t c) const;

  // The start of a page up to and including its <body> tag: the title,
  // the style sheet, the policy that lets no script run but the site's
  // own files, the links to card `c`'s neighbours (kNoCard for a page
  // that is no card's) and `extra` lines.
  void head(std::string& page, std::string_view title_html, uint32_t c, std::string_view extra = {}) const;
  // The page's title as HTML: the heading and the document's title.
  std::string page_title(uint32_t c) const;
  // The top of card `c`'s page (kNoCard for the site's other pages): the
  // bar with the document's title, the contents, the page of all cards
  // and the search box, the breadcrumb, and the navigation to the card
  // above and the cards before and after it, with their access keys.
  void top(std::string& page, uint32_t c) const;
  // The bottom of card `c`'s page: the navigation again.
  void bottom(std::string& page, uint32_t c) const;

 private:
  void pager(std::string& page, uint32_t c, bool keys) const;
  void breadcrumb(std::string& page, uint32_t c) const;
  void link_to_card(std::string& page, uint32_t c) const;

  const card::CardIndex& index_;
  const card::CardTree tree_;
  const std::vector<std::string> names_;
  std::string title_html_, title_text_;
  bool title_is_first_line_;
  // Per head card: its heading as HTML and as plain UTF-8.
  std::vector<std::string> base_html_, base_text_;
};

}  // namespace rivuvu::html
