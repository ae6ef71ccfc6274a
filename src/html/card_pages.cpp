#include "html/card_pages.h"

#include <algorithm>
#include <bitset>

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
  // The line being made: its two forms, and its text as shown.
  std::string line_, line_all_, plain_;
  bool plain_cut_ = false;  // a card start code ended the line's text
  size_t from_ = 0;         // where the line's text goes on after its last code
  bool clean_ = true;       // the line's bytes are all Shift-JIS
};

void PageRenderer::markup(std::string_view html) {
  line_ += html;
  line_all_ += html;
}

void PageRenderer::text(std::string_view sjis) {
  const size_t at = line_.size();
  clean_ &= append_text(line_, sjis);
  line_all_.append(line_, at, std::string::npos);
  if (!plain_cut_) plain_.append(sjis);
}

void PageRenderer::label(std::string_view sjis) {
  const size_t at = line_.size();
  clean_ &= append_plain(line_, sjis);
  line_all_.append(line_, at, std::string::npos);
  if (!plain_cut_) append_without_codes(plain_, sjis);
}

void PageRenderer::start_line() {
  line_.clear();
  line_all_.clear();
  plain_.clear();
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
  if (text_line) search_.add_line(plain_);
  if (want_heading_ && text_line && plain_.find_first_not_of(' ') != std::string::npos) {
    heading_.swap(line_);
    heading_all_.swap(line_all_);
    want_heading_ = false;
    return;
  }
  // The empty lines before a card's text are its form's, not its text's.
  if (!shown_ && line_.empty()) return;
  shown_ = true;
  blocks_.add(shape_of(plain_), line_, line_all_);
}

void PageRenderer::link_to(uint32_t target, std::string_view label_sjis) {
  if (target == kNoCard) {
    markup("<span class=\"broken\">");
    label(label_sjis);
    markup("</span>");
    return;
  }
  line_ += "<a href=\"";
  line_ += site_.page(target);
  line_ += "\">";
  line_all_ += "<a href=\"#";
  line_all_ += site_.anchor(target);
  line_all_ += "\">";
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
  const std::string popup = "p" + card::number_text(number, card::kPopupDigits);
  line_ += "<a href=\"" + site_.page(target) + "#" + popup + "\">" + kPopupMark + "</a>";
  line_all_ += "<a href=\"#" + std::string(site_.anchor(target)) + "-" + popup + "\">" + kPopupMark + "</a>";
}

void PageRenderer::popup_anchor(int number) {
  if (number < 0 || number > card::kLastPopupNumber || anchors_[static_cast<size_t>(number)]) return;
  anchors_[static_cast<size_t>(number)] = true;
  const std::string popup = "p" + card::number_text(number, card::kPopupDigits);
  line_ += "<span id=\"" + popup + "\"></span>";
  line_all_ += "<span id=\"" + std::string(site_.anchor(card_)) + "-" + popup + "\"></span>";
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
  append_search_entry(parts_.search, site_.page(card_), site_.heading_text(card_), search_.text());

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
