/*
 * Builds the contents page as one HTML string, the card tree becoming nested lists. Each root is
 * walked with its own stack, whose steps remember the next child to visit. An item opens when its
 * step first comes to the top and closes once its children are used up.
 */
#include "html/contents_page.h"

#include <vector>

#include "card/card_number.h"

namespace rivuvu::html {

std::string contents_page(const Site& site) {
  const card::CardTree& tree = site.tree();
  std::string page;
  site.head(page, kContentsWord);
  page += "<header>\n<p class=\"doc\">" + site.document_name() + "</p>\n<nav>\n<a href=\"" + kIndexPage +
          "\">" + site.title_of(0) + "</a>\n</nav>\n</header>\n<main>\n<h1>" + kContentsWord +
          "</h1>\n<ul class=\"tree\">\n";
  // Depth-first without recursion: a file may nest menus as deep as it has
  // cards.
  struct Step {
    uint32_t card;
    size_t next_child;
  };
  for (const uint32_t root : tree.roots) {
    std::vector<Step> stack{{root, 0}};
    bool opened = false;  // the top step's item is written
    while (!stack.empty()) {
      Step& step = stack.back();
      if (!opened) {
        const uint32_t h = step.card;
        page += "<li><a href=\"" + site.page(h) + "\">" + site.title_of(h) + "</a>";
        if (!tree.pages[h].empty()) {
          page += "<span class=\"pages\">";
          for (const uint32_t p : tree.pages[h])
            page += "<a href=\"" + site.page(p) + "\">" + card::number_text(site.index().number(p)) + "</a>";
          page += "</span>";
        }
        if (!tree.children[h].empty()) page += "\n<ul>\n";
        opened = true;
      }
      const std::vector<uint32_t>& kids = tree.children[step.card];
      if (step.next_child < kids.size()) {
        // The child is copied out and the count moved on first, since push_back may reallocate the
        // stack and leave `step` dangling.
        const uint32_t child = kids[step.next_child++];
        stack.push_back({child, 0});
        opened = false;
        continue;
      }
      if (!kids.empty()) page += "</ul>\n";
      page += "</li>\n";
      // `opened` stays true here, so the parent goes on with its next child and its item is not
      // written twice.
      stack.pop_back();
    }
  }
  page += "</ul>\n</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace rivuvu::html
