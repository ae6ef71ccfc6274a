/*
 * Writes the parts of card text to a card file and, when there is one, a source file. Both receive
 * the same text except for card numbers, plain in the first and bracketed in the second. Shared
 * text therefore goes through one helper, while whatever holds a number is written separately to
 * each.
 */
#include "convert/card_format.h"

#include <cinttypes>
#include <cstdio>

#include "platform/encoding.h"

namespace rivuvu {
namespace {

constexpr int kNumberDigits = 3;

// An ordinary card passes two line feeds, leaving a blank line; a continuation passes one, as its
// back link follows at once.
void write_card_start(platform::TextWriter& out, int64_t number, NumberForm form,
                      std::string_view after) {
  out.write(kCardStartMarker);
  out.write(card_number_text(number, form));
  out.write(after);
}

void write_link(platform::TextWriter& out, int64_t number, NumberForm form,
                std::string_view label) {
  out.write(kLinkMarker);
  out.write(card_number_text(number, form));
  out.write(label);
  out.write(kLinkEndMarker);
  out.write('\n');
}

}  // namespace

const std::string& continued_label() {
  static const std::string label = platform::sjis("<続く>");
  return label;
}

const std::string& back_label() {
  static const std::string label = platform::sjis("<戻る>");
  return label;
}

// Three digits is a minimum: 7 gives 007 or [007], and 1234 stays whole. Any int64_t fits the
// buffer, at 20 characters plus the terminator.
std::string card_number_text(int64_t number, NumberForm form) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*" PRId64, kNumberDigits, number);
  if (form == NumberForm::Plain) return digits;
  return std::string("[") + digits + "]";
}

// Leaves the new card open for the text that follows. With next 13 and back 12, the open card ends
// in a link to 013, and card 013 begins with a link to 012.
void write_continuation_block(platform::TextWriter& out, int64_t next, int64_t back,
                              NumberForm form) {
  out.write("\n ");
  write_link(out, next, form, continued_label());
  out.write(kCardEndLine);
  out.write('\n');
  write_card_start(out, next, form, "\n");
  out.write(' ');
  write_link(out, back, form, back_label());
}

void CardOutput::both(std::string_view text) {
  cards_.write(text);
  if (source_) source_->write(text);
}

void CardOutput::header(std::string_view file_name) {
  both(kHeaderPrefix);
  both(file_name);
  both("\n\n");
}

void CardOutput::card_start(int64_t number) {
  write_card_start(cards_, number, NumberForm::Plain, "\n\n");
  if (source_) write_card_start(*source_, number, NumberForm::Bracketed, "\n\n");
}

void CardOutput::card_end() { both(kCardEndLine); }

void CardOutput::link(size_t indent, int64_t number, std::string_view label) {
  for (size_t i = 0; i < indent; ++i) both(" ");
  write_link(cards_, number, NumberForm::Plain, label);
  if (source_) write_link(*source_, number, NumberForm::Bracketed, label);
}

void CardOutput::text_line(std::string_view text) {
  both(text);
  both("\n");
}

void CardOutput::continuation_block(int64_t next, int64_t back) {
  write_continuation_block(cards_, next, back, NumberForm::Plain);
  if (source_) write_continuation_block(*source_, next, back, NumberForm::Bracketed);
}

}  // namespace rivuvu
