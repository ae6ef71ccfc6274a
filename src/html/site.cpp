#include "html/site.h"

#include <algorithm>

#include "card/card_number.h"
#include "card/card_walk.h"
#include "html/html_text.h"
#include "platform/encoding.h"

namespace rivuvu::html {
namespace {

using card::kNoCard;

// The longest document title kept, never half a character.
constexpr size_t kTitleBytes = 200;
// A breadcrumb shows at most this many steps below the index; a deeper
// page shows the nearest of them after an ellipsis, so that no page grows
// with the depth of the tree.
constexpr size_t kBreadcrumbSteps = 8;

// Scripts run only from the site's own files, never from the text of a
// page; nothing is loaded from anywhere else.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; object-src 'none'; "
    "base-uri 'none'; form-action 'self'";

constexpr std::string_view kEllipsis = "…";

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

// Whether the Shift-JIS character at `p` (`size` bytes) is a letter, a
// kana or a kanji.
bool is_letter(const unsigned char* p, size_t size) {
  const unsigned char c = p[0];
  if (size == 1) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xA6 && c <= 0xDD);
  const unsigned char d = p[1];
  switch (c) {
    case 0x81:
      return d >= 0x58 && d <= 0x5A;  // 々 〆 〇
    case 0x82:
      return d >= 0x60;  // full-width letters, hiragana
    case 0x83:
      return true;  // katakana, Greek
    case 0x84:
      return d <= 0x91;  // Cyrillic; the box-drawing characters follow
    default:
      return c >= 0x88;  // kanji
  }
}

bool holds_letter(std::string_view sjis) {
  const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
  for (size_t i = 0; i < sjis.size();) {
    const size_t size = platform::is_lead_byte(p[i]) && i + 1 < sjis.size() ? 2 : 1;
    if (is_letter(p + i, size)) return true;
    i += size;
  }
  return false;
}

// The text without blanks, ASCII or full-width, at either end.
std::string_view trim_blanks(std::string_view sjis) {
  for (;;) {
    if (sjis.starts_with(' ')) sjis.remove_prefix(1);
    else if (sjis.starts_with("\x81\x40")) sjis.remove_prefix(2);
    else break;
  }
  for (;;) {
    if (sjis.ends_with(' ')) {
      sjis.remove_suffix(1);
      continue;
    }
    // A full-width blank at the end, and not the second half of a pair
    // that ends with 0x81: found from the start of the text.
    if (!sjis.ends_with("\x81\x40")) break;
    size_t i = 0, last = 0;
    while (i < sjis.size()) {
      last = i;
      i += platform::is_lead_byte(static_cast<unsigned char>(sjis[i])) ? 2 : 1;
    }
    if (last != sjis.size() - 2) break;
    sjis.remove_suffix(2);
  }
  return sjis;
}

// The first kTitleBytes of a title at most, never half a character.
std::string cut_title(std::string_view title) {
  size_t cut = 0;
  while (cut < title.size()) {
    const size_t step = platform::is_lead_byte(static_cast<unsigned char>(title[cut])) ? 2 : 1;
    if (cut + step > kTitleBytes) break;
    cut += step;
  }
  return std::string(title.substr(0, cut));
}

// Finds the title from the walk over the first card's lines.
class TitleFinder : public card::CardEvents {
 public:
  bool line(const card::CardLine& line) override {
    if (line.kind == card::LineKind::CardStart) return ++starts_ == 1;
    if (line.kind == card::LineKind::CardEnd) return false;
    text_ = line.kind == card::LineKind::Text;
    plain_.clear();
    from_ = 0;
    return true;
  }
  void code(const card::CardLine& line, const card::Code& code, const card::Label& label) override {
    if (!text_) return;
    // As the scan takes a card's title: the text and the labels, not
    // what follows a card start code.
    const std::string_view t = line.raw.text;
    plain_.append(t.substr(from_, code.at - from_));
    if (code.kind == card::CodeKind::Link) plain_.append(label.text);
    from_ = code.kind == card::CodeKind::CardStart ? t.size()
            : code.kind == card::CodeKind::Link    ? label.end
                                                   : std::max(code.end, code.at + 1);
  }
  void line_done(const card::CardLine& line) override {
    if (!text_ || found_) return;
    const std::string_view t = line.raw.text;
    if (from_ < t.size()) plain_.append(t.substr(from_));
    if (plain_.find_first_not_of(' ') == std::string::npos) return;
    const bool first = !visible_seen_;
    visible_seen_ = true;
    const std::string_view trimmed = trim_blanks(plain_);
    if (!holds_letter(trimmed)) return;
    title.text = cut_title(trimmed);
    title.first_line = first;
    found_ = true;
  }

  DocumentTitle title;

 private:
  int starts_ = 0;
  bool text_ = false, found_ = false, visible_seen_ = false;
  std::string plain_;
  size_t from_ = 0;
};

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

DocumentTitle find_document_title(const card::CardIndex& index, card::LineReader& reader) {
  TitleFinder finder;
  if (index.cards.empty()) return {};
  reader.seek(index.cards[0].offset, index.cards[0].line);
  card::walk_card_lines(reader, finder);
  return reader.failed() ? DocumentTitle{} : finder.title;
}

Site::Site(const card::CardIndex& index, const DocumentTitle& title, std::string_view file)
    : index_(index),
      tree_(card::card_tree(index.links)),
      names_(page_names(index)),
      title_is_first_line_(!title.text.empty() && title.first_line) {
  std::string name = title.text;
  if (name.empty()) name = index.document_name;
  if (!name.empty()) {
    title_text_ = utf8_of(name);
  } else {
    // The card file's own name, from the command line (a host name).
    const size_t slash = file.find_last_of("/\\");
    title_text_ = std::string(slash == std::string_view::npos ? file : file.substr(slash + 1));
  }
  append_html(title_html_, title_text_);
  base_html_.resize(index.cards.size());
  base_text_.resize(index.cards.size());
  for (uint32_t c = 0; c < index.cards.size(); ++c) {
    if (tree_.head[c] != c) continue;
    std::string text;
    if (c == 0)
      text = title_text_;
    else if (!index.cards[c].title.empty())
      text = utf8_of(trim_blanks(index.cards[c].title));
    if (text.empty()) text = std::string(kCardWord) + " " + card::number_text(index.number(c));
    append_html(base_html_[c], text);
    base_text_[c] = std::move(text);
  }
}

std::string_view Site::anchor(uint32_t c) const {
  std::string_view name = names_[c];
  name.remove_suffix(std::string_view(kPageExtension).size());
  return name;
}

std::string Site::part(uint32_t c) const {
  const uint32_t h = tree_.head[c];
  if (h == kNoCard || tree_.pages[h].empty()) return {};
  size_t k = 1;
  if (c != h) {
    const std::vector<uint32_t>& pages = tree_.pages[h];
    k = 2 + static_cast<size_t>(std::find(pages.begin(), pages.end(), c) - pages.begin());
  }
  std::string part = "(";
  part += std::to_string(k);
  part += '/';
  part += std::to_string(tree_.pages[h].size() + 1);
  part += ')';
  return part;
}

std::string Site::heading(uint32_t c) const {
  std::string text = heading_base(c);
  if (const std::string p = part(c); !p.empty()) text += " " + p;
  return text;
}

std::string Site::heading_text(uint32_t c) const {
  const uint32_t h = tree_.head[c] == kNoCard ? c : tree_.head[c];
  std::string text = base_text_[h];
  if (const std::string p = part(c); !p.empty()) text += " " + p;
  return text;
}

bool Site::heading_in_text(uint32_t c) const {
  if (tree_.head[c] != c || index_.links.continuation(c) || index_.cards[c].title.empty()) return false;
  return c != 0 || title_is_first_line_;
}

uint32_t Site::up(uint32_t c) const {
  const uint32_t h = tree_.head[c];
  if (h == kNoCard) return kNoCard;
  const uint32_t parent = tree_.parent[h];
  return parent == kNoCard ? kNoCard : tree_.head[parent];
}

std::string Site::page_title(uint32_t c) const {
  // The first card's pages are headed by the document's title already.
  if (tree_.head[c] == 0) return heading(c);
  return heading(c) + " - " + title_html_;
}

void Site::head(std::string& page, std::string_view title_html, uint32_t c, std::string_view extra) const {
  page += "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
          "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  page += kPolicy;
  page += "\">\n<title>";
  page += title_html;
  page += "</title>\n<link rel=\"stylesheet\" href=\"";
  page += kStyleSheet;
  page += "\">\n";
  if (c != kNoCard) {
    const auto rel = [&](const char* name, uint32_t to) {
      if (to == kNoCard) return;
      page += "<link rel=\"";
      page += name;
      page += "\" href=\"";
      page += names_[to];
      page += "\">\n";
    };
    rel("up", up(c));
    rel("prev", c > 0 ? c - 1 : kNoCard);
    rel("next", c + 1 < names_.size() ? c + 1 : kNoCard);
  }
  page += extra;
  page += "</head>\n<body>\n";
}

void Site::link_to_card(std::string& page, uint32_t c) const {
  page += "<a href=\"";
  page += names_[c];
  page += "\">";
  page += heading_base(c);
  page += "</a>";
}

void Site::top(std::string& page, uint32_t c) const {
  page += "<header class=\"site\">\n<div class=\"bar\">\n<a class=\"doc\" href=\"";
  page += kIndexPage;
  page += "\">";
  page += title_html_;
  page += "</a>\n";
  if (c != kNoCard) {
    page += "<span class=\"number\">";
    page += kCardWord;
    page += ' ';
    page += card::number_text(index_.number(c));
    page += "</span>\n";
  }
  page += std::string("<a href=\"") + kContentsPage + "\">" + kContentsWord + "</a>\n<a href=\"" + kAllPage +
          "\">" + kAllWord + "</a>\n<form class=\"search\" action=\"" + kSearchPage +
          "\" method=\"get\" role=\"search\"><input type=\"search\" name=\"q\" aria-label=\"" + kSearchWord +
          "\" placeholder=\"" + kSearchWord + "\"><button type=\"submit\">" + kSearchWord +
          "</button></form>\n</div>\n";
  if (c != kNoCard) {
    breadcrumb(page, c);
    pager(page, c, true);
  }
  page += "</header>\n";
}

void Site::bottom(std::string& page, uint32_t c) const {
  page += "<footer>\n";
  if (c != kNoCard) pager(page, c, false);
  else page += std::string("<nav><a href=\"") + kIndexPage + "\">" + title_html_ + "</a></nav>\n";
  page += "</footer>\n";
}

void Site::breadcrumb(std::string& page, uint32_t c) const {
  // The steps from the index down to the page's parent; on a later page
  // of a card, down to its first page.
  std::vector<uint32_t> steps;
  uint32_t step = tree_.head[c] != c && tree_.head[c] != kNoCard ? tree_.head[c] : up(c);
  while (step != kNoCard && step != 0 && steps.size() <= kBreadcrumbSteps) {
    steps.push_back(step);
    step = up(step);
  }
  if (c == 0 && steps.empty()) return;
  const bool cut = step != kNoCard && step != 0;
  if (cut) steps.pop_back();
  page += "<nav class=\"crumbs\" aria-label=\"現在位置\">\n<ol>\n<li>";
  link_to_card(page, 0);
  page += "</li>\n";
  if (cut) {
    page += "<li>";
    page += kEllipsis;
    page += "</li>\n";
  }
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    page += "<li>";
    link_to_card(page, *it);
    page += "</li>\n";
  }
  page += "</ol>\n</nav>\n";
}

void Site::pager(std::string& page, uint32_t c, bool keys) const {
  page += "<nav class=\"pager\" aria-label=\"";
  page += keys ? "ページ送り" : "ページ送り (下)";
  page += "\">\n";
  const auto item = [&](uint32_t to, const char* word, const char* rel, char key) {
    if (to == kNoCard) {
      page += "<span class=\"none\"><span class=\"rel\">";
      page += word;
      page += "</span></span>\n";
      return;
    }
    page += "<a href=\"";
    page += names_[to];
    page += "\" rel=\"";
    page += rel;
    page += '"';
    if (keys) {
      page += " accesskey=\"";
      page += key;
      page += '"';
    }
    // The blank stays in the link's text; the label's margin shows it.
    page += "><span class=\"rel\">";
    page += word;
    page += " </span>";
    page += heading(to);
    page += "</a>\n";
  };
  item(up(c), kUpWord, "up", 'u');
  item(c > 0 ? c - 1 : kNoCard, kPreviousWord, "prev", 'p');
  item(c + 1 < names_.size() ? c + 1 : kNoCard, kNextWord, "next", 'n');
  page += "</nav>\n";
}

}  // namespace rivuvu::html
