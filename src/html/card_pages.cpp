#include "html/card_pages.h"

#include <bitset>

#include "card/card_number.h"
#include "card/card_walk.h"
#include "html/html_text.h"

namespace rivuvu::html {
namespace {

using card::kNoCard;

// What a popup link shows, since it has no label of its own.
constexpr const char* kPopupMark = "※";

// Renders a stretch of cards from the walk over their lines.
class PageRenderer : public card::CardEvents {
 public:
  PageRenderer(const Site& site, const std::string& file, uint32_t first, uint32_t last, PageSink& sink,
               std::string& warnings)
      : site_(site), file_(file), next_(first), last_(last), sink_(sink), warnings_(warnings) {}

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
  void link_to(uint32_t target, std::string_view label);
  void nav_link(uint32_t target, const char* word, const char* rel);
  void text(std::string_view sjis);

  const Site& site_;
  const std::string& file_;
  uint32_t next_, last_;
  PageSink& sink_;
  std::string& warnings_;
  std::string page_;
  bool open_ = false, stopped_ = false;
  uint32_t card_ = 0;
  std::bitset<card::kLastPopupNumber + 1> anchors_;
  size_t from_ = 0;    // where the line's text goes on after its last code
  bool clean_ = true;  // the line's bytes are all Shift-JIS
};

void PageRenderer::text(std::string_view sjis) { clean_ &= append_text(page_, sjis); }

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
      const card::Label label = card::link_label(t, code.end);
      const uint32_t target = site_.index().links.resolve(
          code.number, card_, line.kind == LineKind::Continued ? card::LinkInfo::Forward : card::LinkInfo::Back);
      clean_ = true;
      text(t.substr(0, code.at));
      link_to(target, label.text);
      page_ += '\n';
      return true;
    }
    case LineKind::Text:
    case LineKind::Menu:
      from_ = 0;
      clean_ = true;
      return true;
    case LineKind::Header:
    case LineKind::Outside:
    case LineKind::CardStart:
      break;
  }
  return true;
}

void PageRenderer::code(const card::CardLine& line, const card::Code& code, const card::Label& label) {
  const std::string_view t = line.raw.text;
  text(t.substr(from_, code.at - from_));
  from_ = std::max(code.end, code.at + 1);
  const bool popup_ok = code.number >= 0 && code.number <= card::kLastPopupNumber;
  switch (code.kind) {
    case card::CodeKind::Link:
      link_to(code.number >= 0 ? site_.index().links.resolve(code.number, card_, card::LinkInfo::Text) : kNoCard,
              label.text);
      from_ = label.end;
      break;
    case card::CodeKind::PopupLink: {
      const uint32_t target = popup_ok ? site_.index().popup_card[static_cast<size_t>(code.number)] : kNoCard;
      if (target == kNoCard) {
        page_ += std::string("<span class=\"broken\">") + kPopupMark + "</span>";
      } else {
        page_ += "<a href=\"" + site_.page(target) + "#p" + card::number_text(code.number, card::kPopupDigits) +
                 "\">" + kPopupMark + "</a>";
      }
      break;
    }
    case card::CodeKind::PopupCode:
      if (popup_ok && !anchors_[static_cast<size_t>(code.number)]) {
        anchors_[static_cast<size_t>(code.number)] = true;
        page_ += "<span id=\"p" + card::number_text(code.number, card::kPopupDigits) + "\"></span>";
      }
      break;
    case card::CodeKind::CardStart:
    case card::CodeKind::LinkEnd:
      break;
  }
}

void PageRenderer::line_done(const card::CardLine& line) {
  if (!open_) return;
  text(line.raw.text.substr(std::min(from_, line.raw.text.size())));
  page_ += '\n';
  if (!clean_)
    warnings_ += file_ + ":" + std::to_string(line.raw.number) + ": warning: bytes that are not Shift-JIS are shown as U+FFFD\n";
}

void PageRenderer::link_to(uint32_t target, std::string_view label) {
  if (target == kNoCard) {
    page_ += "<span class=\"broken\">";
    clean_ &= append_plain(page_, label);
    page_ += "</span>";
    return;
  }
  page_ += "<a href=\"";
  page_ += site_.page(target);
  page_ += "\">";
  clean_ &= append_plain(page_, label);
  page_ += "</a>";
}

void PageRenderer::nav_link(uint32_t target, const char* word, const char* rel) {
  if (target == kNoCard) {
    page_ += "<span>";
    page_ += word;
    page_ += "</span>\n";
    return;
  }
  page_ += "<a href=\"";
  page_ += site_.page(target);
  page_ += "\" rel=\"";
  page_ += rel;
  page_ += "\">";
  page_ += word;
  page_ += "</a>\n";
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
  page_.clear();
  site_.head(page_, site_.title_of(card_));
  page_ += "<header>\n<p class=\"doc\">";
  page_ += site_.document_name();
  page_ += " <span class=\"number\">";
  page_ += kCardWord;
  page_ += ' ';
  page_ += card::number_text(site_.index().number(card_));
  page_ += "</span></p>\n<nav>\n";
  page_ += std::string("<a href=\"") + kContentsPage + "\" rel=\"contents\">" + kContentsWord + "</a>\n";
  nav_link(site_.tree().parent[card_], kUpWord, "up");
  nav_link(card_ > 0 ? card_ - 1 : kNoCard, kPreviousWord, "prev");
  nav_link(card_ + 1 < site_.card_count() ? card_ + 1 : kNoCard, kNextWord, "next");
  page_ += "</nav>\n</header>\n<main>\n<pre>\n";
  return true;
}

bool PageRenderer::end_page() {
  open_ = false;
  page_ += "</pre>\n</main>\n</body>\n</html>\n";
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
                              uint32_t last, PageSink& sink, std::string& warnings) {
  const card::CardInfo& start = site.index().cards[first];
  reader.seek(start.offset, start.line);
  PageRenderer renderer(site, file, first, last, sink, warnings);
  card::walk_card_lines(reader, renderer);
  if (reader.failed()) return "cannot be read: " + reader.reason();
  if (!renderer.finish()) return renderer.failure;
  return {};
}

}  // namespace rivuvu::html
