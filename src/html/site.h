// What every page of a web site made from a card file knows of the site:
// the file's cards and their tree, each card's page name and title, and the
// pieces that every page shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_links.h"
#include "card/card_scan.h"

namespace rivuvu::html {

inline constexpr const char* kIndexPage = "index.html";
inline constexpr const char* kContentsPage = "contents.html";
inline constexpr const char* kStyleSheet = "style.css";

// The page's own words, in UTF-8 as the pages are written.
inline constexpr const char* kContentsWord = "目次";
inline constexpr const char* kUpWord = "上へ";
inline constexpr const char* kPreviousWord = "前へ";
inline constexpr const char* kNextWord = "次へ";
inline constexpr const char* kCardWord = "カード";

// The page name of card `c` of the file, the `occurrence`th card (from 1)
// of `number` in file order; a card without a number (-1) is named by its
// place, and the first card is the index page.
std::string page_name(int number, uint32_t occurrence, size_t c);

// The style sheet of every site.
std::string_view style_sheet();

class Site {
 public:
  explicit Site(const card::CardIndex& index);

  const card::CardIndex& index() const { return index_; }
  const card::CardTree& tree() const { return tree_; }
  size_t card_count() const { return index_.cards.size(); }
  // The page of card `c`.
  const std::string& page(uint32_t c) const { return names_[c]; }
  const std::vector<std::string>& pages() const { return names_; }
  // The document's name as HTML.
  const std::string& document_name() const { return doc_name_; }
  // The title of card `c` as HTML: its first text line, or its number.
  std::string title_of(uint32_t c) const;
  // The start of a page up to and including its <body> tag.
  void head(std::string& page, std::string_view title_html) const;

 private:
  const card::CardIndex& index_;
  const card::CardTree tree_;
  const std::vector<std::string> names_;
  std::string doc_name_;
};

}  // namespace rivuvu::html
