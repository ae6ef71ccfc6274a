#include "html/card_pages.h"

#include <algorithm>
#include <bitset>
#include <vector>

#include "card/card_number.h"
#include "card/card_walk.h"
#include "html/html_text.h"
#include "html/search_index.h"
#include "html/text_blocks.h"

namespace rivuvu::html {
namespace {

using card::kNoCard;

// What a popup link shows, since it has no label of its own.
constexpr const char* kPopupMark = "※";

// The anchor of popup `number` on its card's page.
std::string popup_name(int number) {
  std::string name = "p";
  name += card::number_text(number, card::kPopupDigits);
  return name;
}

// Renders a stretch of cards from the walk over their lines. Each line is
// made twice: for the card's own page, whose links lead to pages, and for
// the page of all cards, whose links lead to the cards' sections in it.
class PageRenderer : public card::CardEvents {
 public:
  PageRenderer(const Site& site, const std::string& file, uint32_t first, uint32_t last, PageSink& sink,
               StretchParts& parts, std::string& warnings)
      : site_(site), file_(file), next_(first), last_(last), sink_(sink), parts_(parts), warnings_(warnings) {}

  bool line(const card::CardLine& line) override;
  void code(const card::CardLine& line, const card::Code& code, const card::Label& label) override;
  void line_done(const card::CardLine& line) override;
  // Ends the page still open when the file ends; false when the walk
  // stopped short, with the reason in failure.
  bool finish();

  std::string failure;

 private:
  bool start_page(const card::RawLine& raw);
  bool end_page();
  void start_line();
  // The line is whole: it becomes the heading or a line of a block, and
  // a line of text goes into the search text.
  void end_line(const card::RawLine& raw, bool text_line);
  // Text and markup into both forms of the line.
  void text(std::string_view sjis);
  void label(std::string_view sjis);
  void markup(std::string_view html);
  // Markup that the page of all cards has otherwise.
  void markup(std::string_view page, std::string other);
  // The line as the page of all cards shows it.
  std::string_view line_for_all();
  void link_to(uint32_t target, std::string_view label_sjis);
  void popup_link(int number);
  void popup_anchor(int number);

  const Site& site_;
  const std::string& file_;
  uint32_t next_, last_;
  PageSink& sink_;
  StretchParts& parts_;
  std::string& warnings_;
  bool open_ = false, stopped_ = false;
  uint32_t card_ = 0;
  // The page being made.
  std::string page_, main_, main_all_;
  BlockWriter blocks_{main_, main_all_};
  std::string heading_, heading_all_;  // its heading line, when one is
  bool want_heading_ = false;          // its first line of text is its heading
  bool shown_ = false;                 // a line of it is shown
  SearchText search_;
  std::bitset<card::kLastPopupNumber + 1> anchors_;
  // The line being made, as the card's page shows it, and where the page
  // of all cards shows it otherwise (a link or an anchor: from `at`,
  // `size` bytes become `other`); the line in that form when it differs.
  struct Splice {
    size_t at, size;
    std::string other;
  };
  std::string line_, line_all_;
  std::vector<Splice> splices_;
  // Its text as shown, in Shift-JIS (a byte a column) and in UTF-8.
  std::string plain_, plain_utf8_;
  bool plain_cut_ = false;  // a card start code ended the line's text
  size_t from_ = 0;         // where the line's text goes on after its last code
  bool clean_ = true;       // the line's bytes are all Shift-JIS
};

void PageRenderer::markup(std::string_view html) { line_ += html; }

void PageRenderer::markup(std::string_view page, std::string other) {
  splices_.push_back({line_.size(), page.size(), std::move(other)});
  line_ += page;
}

std::string_view PageRenderer::line_for_all() {
  if (splices_.empty()) return line_;
  line_all_.clear();
  size_t from = 0;
  for (const Splice& splice : splices_) {
    line_all_.append(line_, from, splice.at - from);
    line_all_ += splice.other;
    from = splice.at + splice.size;
  }
  line_all_.append(line_, from, std::string::npos);
  return line_all_;
}

void PageRenderer::text(std::string_view sjis) {
  const size_t at = line_.size();
  clean_ &= append_text(line_, sjis);
  if (plain_cut_) return;
  plain_.append(sjis);
  append_unescaped(plain_utf8_, std::string_view(line_).substr(at));
}

void PageRenderer::label(std::string_view sjis) {
  const size_t at = line_.size();
  clean_ &= append_plain(line_, sjis);
  if (plain_cut_) return;
  append_without_codes(plain_, sjis);
  append_unescaped(plain_utf8_, std::string_view(line_).substr(at));
}

void PageRenderer::start_line() {
  line_.clear();
  splices_.clear();
  plain_.clear();
  plain_utf8_.clear();
  plain_cut_ = false;
  from_ = 0;
  clean_ = true;
}

bool PageRenderer::line(const card::CardLine& line) {
  using card::LineKind;
  if (line.kind == LineKind::CardStart) {
    if (open_ && !end_page()) return false;
    return start_page(line.raw);
  }
  if (!open_) return true;  // what stands between a card's end and the next card is no page's
  switch (line.kind) {
    case LineKind::CardEnd:
      return end_page() && next_ < last_;
    case LineKind::Continued:
    case LineKind::Back: {
      const card::Code& code = line.number;
      const std::string_view t = line.raw.text;
      const card::Label link = card::link_label(t, code.end);
      const uint32_t target = site_.index().links.resolve(
          code.number, card_, line.kind == LineKind::Continued ? card::LinkInfo::Forward : card::LinkInfo::Back);
      start_line();
      text(t.substr(0, code.at));
      link_to(target, link.text);
      end_line(line.raw, false);
      return true;
    }
    case LineKind::Text:
    case LineKind::Menu:
      start_line();
      return true;
    case LineKind::Header:
    case LineKind::Outside:
    case LineKind::CardStart:
      break;
  }
  return true;
}

void PageRenderer::code(const card::CardLine& line, const card::Code& code, const card::Label& link) {
  const std::string_view t = line.raw.text;
  text(t.substr(from_, code.at - from_));
  from_ = std::max(code.end, code.at + 1);
  switch (code.kind) {
    case card::CodeKind::Link:
      link_to(code.number >= 0 ? site_.index().links.resolve(code.number, card_, card::LinkInfo::Text) : kNoCard,
              link.text);
      from_ = link.end;
      break;
    case card::CodeKind::PopupLink:
      popup_link(code.number);
      break;
    case card::CodeKind::PopupCode:
      popup_anchor(code.number);
      break;
    case card::CodeKind::CardStart:
      plain_cut_ = true;  // as the scan reads a card's title
      break;
    case card::CodeKind::LinkEnd:
      break;
  }
}

void PageRenderer::line_done(const card::CardLine& line) {
  if (!open_) return;
  text(line.raw.text.substr(std::min(from_, line.raw.text.size())));
  end_line(line.raw, line.kind == card::LineKind::Text);
}

void PageRenderer::end_line(const card::RawLine& raw, bool text_line) {
  if (!clean_)
    warnings_ += file_ + ":" + std::to_string(raw.number) + ": warning: bytes that are not Shift-JIS are shown as U+FFFD\n";
  if (text_line) search_.add_line(plain_utf8_);
  if (want_heading_ && text_line && plain_.find_first_not_of(' ') != std::string::npos) {
    heading_all_ = line_for_all();
    heading_.swap(line_);
    want_heading_ = false;
    // A heading is no part of the sentence that follows it.
    search_.end_paragraph();
    return;
  }
  // The empty lines before a card's text are its form's, not its text's.
  if (!shown_ && line_.empty()) return;
  shown_ = true;
  blocks_.add(shape_of(plain_), line_, line_for_all());
}

void PageRenderer::link_to(uint32_t target, std::string_view label_sjis) {
  if (target == kNoCard) {
    markup("<span class=\"broken\">");
    label(label_sjis);
    markup("</span>");
    return;
  }
  markup("<a href=\"" + site_.page(target) + "\">", "<a href=\"#" + std::string(site_.anchor(target)) + "\">");
  label(label_sjis);
  markup("</a>");
}

void PageRenderer::popup_link(int number) {
  const bool valid = number >= 0 && number <= card::kLastPopupNumber;
  const uint32_t target = valid ? site_.index().popup_card[static_cast<size_t>(number)] : kNoCard;
  if (target == kNoCard) {
    markup(std::string("<span class=\"broken\">") + kPopupMark + "</span>");
    return;
  }
  const std::string popup = popup_name(number);
  markup("<a href=\"" + site_.page(target) + "#" + popup + "\">",
         "<a href=\"#" + std::string(site_.anchor(target)) + "-" + popup + "\">");
  markup(std::string(kPopupMark) + "</a>");
}

void PageRenderer::popup_anchor(int number) {
  if (number < 0 || number > card::kLastPopupNumber || anchors_[static_cast<size_t>(number)]) return;
  anchors_[static_cast<size_t>(number)] = true;
  const std::string popup = popup_name(number);
  markup("<span id=\"" + popup + "\"></span>",
         "<span id=\"" + std::string(site_.anchor(card_)) + "-" + popup + "\"></span>");
}

bool PageRenderer::start_page(const card::RawLine& raw) {
  if (next_ >= last_) return false;
  if (raw.offset != site_.index().cards[next_].offset) {
    failure = "changed while it was read";
    stopped_ = true;
    return false;
  }
  card_ = next_++;
  open_ = true;
  anchors_.reset();
  main_.clear();
  main_all_.clear();
  heading_.clear();
  heading_all_.clear();
  want_heading_ = site_.heading_in_text(card_);
  shown_ = false;
  search_.clear();
  return true;
}

bool PageRenderer::end_page() {
  open_ = false;
  blocks_.finish();
  std::string heading = heading_.empty() ? site_.heading_base(card_) : heading_;
  std::string heading_all = heading_all_.empty() ? site_.heading_base(card_) : heading_all_;
  if (const std::string part = site_.part(card_); !part.empty()) {
    heading += " <span class=\"part\">" + part + "</span>";
    heading_all += " <span class=\"part\">" + part + "</span>";
  }
  page_.clear();
  site_.head(page_, site_.page_title(card_), card_);
  site_.top(page_, card_);
  page_ += "<main>\n<h1>";
  page_ += heading;
  page_ += "</h1>\n";
  page_ += main_;
  page_ += "</main>\n";
  site_.bottom(page_, card_);
  page_ += "</body>\n</html>\n";

  std::string& all = parts_.all;
  all += "<section class=\"card\" id=\"";
  all += site_.anchor(card_);
  all += "\">\n<h2>";
  all += heading_all;
  all += "</h2>\n";
  all += main_all_;
  all += "</section>\n";
  append_search_entry(parts_.search, site_.page(card_), site_.heading_text(card_), search_);

  if (!sink_.page(card_, page_)) {
    stopped_ = true;
    return false;
  }
  return true;
}

bool PageRenderer::finish() {
  if (stopped_) return false;
  if (open_ && !end_page()) return false;
  if (next_ < last_) {
    failure = "changed while it was read";
    return false;
  }
  return true;
}

}  // namespace

std::string render_card_pages(const Site& site, const std::string& file, card::LineReader& reader, uint32_t first,
                              uint32_t last, PageSink& sink, StretchParts& parts, std::string& warnings) {
  const card::CardInfo& start = site.index().cards[first];
  reader.seek(start.offset, start.line);
  PageRenderer renderer(site, file, first, last, sink, parts, warnings);
  card::walk_card_lines(reader, renderer);
  if (reader.failed()) return "cannot be read: " + reader.reason();
  if (!renderer.finish()) return renderer.failure;
  return {};
}

}  // namespace rivuvu::html
