#include "card/card_format.h"


namespace rivuvu {
namespace {

// The card number in the given form, at the end of a line being built.
void append_number(std::string& line, int64_t number, NumberForm form) {
  if (form == NumberForm::Bracketed) line += '[';
  append_padded_number(line, number, kCardDigits);
  if (form == NumberForm::Bracketed) line += ']';
}

// The one buffer in which card lines are put together, so that writing
// them allocates nothing once it has grown.
std::string& line_buffer() {
  thread_local std::string line;
  line.clear();
  return line;
}

template <class Out>
void write_card_start(Out& out, int64_t number, NumberForm form,
                      size_t empty_lines_after) {
  std::string& line = line_buffer();
  line += kCardStartMarker;
  append_number(line, number, form);
  out.write_line(line);
  for (size_t i = 0; i < empty_lines_after; ++i) out.write_line({});
}

// A link line: `indent` blanks, the link code with the number, the label
// and the end of the link.
template <class Out>
void write_link(Out& out, size_t indent, int64_t number, NumberForm form,
                std::string_view label) {
  std::string& line = line_buffer();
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

template <class Out>
void write_continuation_block(Out& out, int64_t next, int64_t back, NumberForm form) {
  out.write_line({});
  write_link(out, 1, next, form, continued_label());
  out.write_line(kCardEndLine);
  out.write_line({});
  write_card_start(out, next, form, 0);
  write_link(out, 1, back, form, back_label());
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
  write_card_start(cards_, number, NumberForm::Plain, 1);
  if (source_) write_card_start(*source_, number, NumberForm::Bracketed, 1);
}

template <class Out>
void CardOutputOf<Out>::card_end() {
  cards_.write_line(kCardEndLine);
  if (source_) source_->write_line(kCardEndLine);
}

template <class Out>
void CardOutputOf<Out>::link(size_t indent, int64_t number, std::string_view label) {
  record_link(card::LinkInfo::Menu, number);
  write_link(cards_, indent, number, NumberForm::Plain, label);
  if (source_) write_link(*source_, indent, number, NumberForm::Bracketed, label);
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
  write_continuation_block(cards_, next, back, NumberForm::Plain);
  if (source_) write_continuation_block(*source_, next, back, NumberForm::Bracketed);
}

template void write_continuation_block(platform::TextWriter&, int64_t, int64_t, NumberForm);
template void write_continuation_block(TextBytes&, int64_t, int64_t, NumberForm);
template class CardOutputOf<platform::TextWriter>;
template class CardOutputOf<TextBytes>;

}  // namespace rivuvu
