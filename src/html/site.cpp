#include "html/site.h"

#include "card/card_number.h"
#include "html/html_text.h"

namespace rivuvu::html {
namespace {

constexpr const char* kPageExtension = ".html";

constexpr std::string_view kStyle =
    ":root { color-scheme: light dark; }\n"
    "body { margin: 0 auto; max-width: 52rem; padding: 0.5rem 1rem 2rem; line-height: 1.5;\n"
    "  font-family: \"IPAGothic\", \"Noto Sans Mono CJK JP\", monospace; }\n"
    "header { border-bottom: 1px solid #8884; margin-bottom: 0.5rem; }\n"
    ".doc { margin: 0.25rem 0; font-weight: bold; }\n"
    ".number { color: #888; font-weight: normal; }\n"
    "nav { display: flex; flex-wrap: wrap; gap: 0.25rem 1rem; margin: 0.25rem 0 0.5rem; }\n"
    "nav span { color: #888; }\n"
    "pre { font-family: \"IPAGothic\", \"Noto Sans Mono CJK JP\", monospace; font-size: 1rem;\n"
    "  white-space: pre-wrap; overflow-wrap: anywhere; margin: 0; }\n"
    "a { color: #06c; }\n"
    ".broken { color: #a00; text-decoration: line-through; }\n"
    "ul.tree, ul.tree ul { list-style: none; padding-left: 1.25rem; margin: 0; }\n"
    "ul.tree { padding-left: 0; }\n"
    ".pages a { margin-left: 0.5rem; font-size: 0.9em; }\n"
    "@media (prefers-color-scheme: dark) { a { color: #6af; } }\n"
    "@media print { nav { display: none; } body { max-width: none; } a { color: inherit; } }\n";

// One page name per card: its number, "-2", "-3", ... for later cards of
// the same number; the first card is the index page.
std::vector<std::string> page_names(const card::CardIndex& index) {
  std::vector<std::string> names(index.cards.size());
  const auto& carriers = index.links.by_number();
  uint32_t occurrence = 0;
  for (size_t i = 0; i < carriers.size(); ++i) {
    const auto& [number, c] = carriers[i];
    occurrence = i > 0 && carriers[i - 1].first == number ? occurrence + 1 : 1;
    names[c] = page_name(number, occurrence, c);
  }
  for (size_t c = 0; c < names.size(); ++c)
    if (names[c].empty()) names[c] = page_name(-1, 0, c);
  return names;
}

}  // namespace

std::string page_name(int number, uint32_t occurrence, size_t c) {
  if (c == 0) return kIndexPage;
  if (number < 0) return "card-" + std::to_string(c + 1) + kPageExtension;
  std::string name = card::number_text(number);
  if (occurrence > 1) {
    name += '-';
    name += std::to_string(occurrence);
  }
  return name + kPageExtension;
}

std::string_view style_sheet() { return kStyle; }

Site::Site(const card::CardIndex& index)
    : index_(index), tree_(card::card_tree(index.links)), names_(page_names(index)) {
  append_text(doc_name_, index.document_name);
}

std::string Site::title_of(uint32_t c) const {
  std::string title;
  append_text(title, index_.cards[c].title);
  if (title.empty()) title = std::string(kCardWord) + " " + card::number_text(index_.number(c));
  return title;
}

void Site::head(std::string& page, std::string_view title_html) const {
  page += "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  page += title_html;
  if (!doc_name_.empty()) {
    page += " - ";
    page += doc_name_;
  }
  page += "</title>\n<link rel=\"stylesheet\" href=\"";
  page += kStyleSheet;
  page += "\">\n</head>\n<body>\n";
}

}  // namespace rivuvu::html
