#include "card/card_format.h"


namespace rivuvu {
namespace {

// The card number in the given form, at the end of a line being built.
void append_number(std::string& line, int64_t number, NumberForm form) {
  if (form == NumberForm::Bracketed) line += '[';
  append_padded_number(line, number, kCardDigits);
  if (form == NumberForm::Bracketed) line += ']';
}

// Card lines are put together in a buffer of their writer's (`line`), so
// that writing them allocates nothing once it has grown. (Not a buffer per
// thread: a thread's first use of one would allocate where memory may be
// short, and the host ends a process that cannot.)
template <class Out>
void write_card_start(Out& out, std::string& line, int64_t number, NumberForm form, size_t empty_lines_after) {
  line.clear();
  line += kCardStartMarker;
  append_number(line, number, form);
  out.write_line(line);
  for (size_t i = 0; i < empty_lines_after; ++i) out.write_line({});
}

// A link line: `indent` blanks, the link code with the number, the label
// and the end of the link.
template <class Out>
void write_link(Out& out, std::string& line, size_t indent, int64_t number, NumberForm form,
                std::string_view label) {
  line.clear();
  line.append(indent, ' ');
  line += kLinkMarker;
  append_number(line, number, form);
  line += label;
  line += kLinkEndMarker;
  out.write_line(line);
}

}  // namespace

const std::string& continued_label() {
  static const std::string label(kContinuedLabel);
  return label;
}

const std::string& back_label() {
  static const std::string label(kBackLabel);
  return label;
}

std::string card_number_text(int64_t number, NumberForm form) {
  std::string text;
  append_number(text, number, form);
  return text;
}

namespace {

// The continuation block, its lines put together in `line`.
template <class Out>
void write_block(Out& out, std::string& line, int64_t next, int64_t back, NumberForm form) {
  out.write_line({});
  write_link(out, line, 1, next, form, continued_label());
  out.write_line(kCardEndLine);
  out.write_line({});
  write_card_start(out, line, next, form, 0);
  write_link(out, line, 1, back, form, back_label());
}

}  // namespace

void write_continuation_block(platform::TextWriter& out, int64_t next, int64_t back, NumberForm form) {
  std::string line;
  write_block(out, line, next, back, form);
}

template <class Out>
void CardOutputOf<Out>::both(std::string_view text) {
  cards_.write(text);
  if (source_) source_->write(text);
}

template <class Out>
void CardOutputOf<Out>::header(std::string_view file_name) {
  both(kHeaderPrefix);
  both(file_name);
  both("\n\n");
}

template <class Out>
void CardOutputOf<Out>::record_card(int64_t number, bool continuation) {
  if (!written_) return;
  if (written_->size() > 0 || inside_card_) ++open_card_;
  written_->add_card(static_cast<int>(number), continuation);
}

template <class Out>
void CardOutputOf<Out>::record_link(card::LinkInfo::Role role, int64_t number) {
  if (written_) written_->add_link({role, static_cast<int>(number), open_card_, 0});
}

template <class Out>
void CardOutputOf<Out>::card_start(int64_t number) {
  record_card(number, false);
  write_card_start(cards_, line_, number, NumberForm::Plain, 1);
  if (source_) write_card_start(*source_, line_, number, NumberForm::Bracketed, 1);
}

template <class Out>
void CardOutputOf<Out>::card_end() {
  cards_.write_line(kCardEndLine);
  if (source_) source_->write_line(kCardEndLine);
}

template <class Out>
void CardOutputOf<Out>::link(size_t indent, int64_t number, std::string_view label) {
  record_link(card::LinkInfo::Menu, number);
  write_link(cards_, line_, indent, number, NumberForm::Plain, label);
  if (source_) write_link(*source_, line_, indent, number, NumberForm::Bracketed, label);
}

template <class Out>
void CardOutputOf<Out>::text_line(std::string_view text) {
  // A document's own link codes are copied as they stand, and lead
  // somewhere too.
  if (written_ && text.find(card::kCaret) != std::string_view::npos)
    card::for_each_code(text, [&](const card::Code& code, const card::Label&) {
      if (code.kind == card::CodeKind::Link && code.number >= 0) record_link(card::LinkInfo::Text, code.number);
    });
  cards_.write_short_line(text);
  if (source_) source_->write_short_line(text);
}

template <class Out>
void CardOutputOf<Out>::continuation_block(int64_t next, int64_t back) {
  // The block's two links are implied by its continuation card, and a long
  // document has many: they are not kept.
  record_card(next, true);
  write_block(cards_, line_, next, back, NumberForm::Plain);
  if (source_) write_block(*source_, line_, next, back, NumberForm::Bracketed);
}

template class CardOutputOf<platform::TextWriter>;
template class CardOutputOf<TextBytes>;

}  // namespace rivuvu
