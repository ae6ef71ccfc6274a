// The files of every site that no card gives: the style sheet, the search
// script, the search page, and the start and the end of the page of all
// cards.
#pragma once

#include <string>
#include <string_view>

#include "html/site.h"

namespace rivuvu::html {

std::string_view style_sheet();
// The search: reads the index that search-index.js holds, takes its
// question from the search box or from the address (search.html?q=WORD)
// and lists the pages whose text holds it, with a passage around the
// first place. Everything it shows is text, never markup.
std::string_view search_script();
std::string search_page(const Site& site);
// The page of all cards: every card's section, in file order, goes
// between its start and its end.
std::string all_page_start(const Site& site);
std::string all_page_end(const Site& site);

}  // namespace rivuvu::html
