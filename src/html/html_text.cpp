/*
 * Both functions escape through one shared table, and the caret-free one feeds the stretches
 * between codes to the other.
 */
#include "html/html_text.h"

#include "card/grammar.h"
#include "html/transcode.h"

namespace rivuvu::html {
namespace {

const AsciiForms& html_forms() {
  static const AsciiForms forms({{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}});
  return forms;
}

}  // namespace

bool append_text(std::string& out, std::string_view sjis) { return append_utf8(out, sjis, html_forms()); }

bool append_plain(std::string& out, std::string_view sjis) {
  bool clean = true;
  size_t i = 0;
  card::Code code;
  while (card::next_code(sjis, i, code)) {
    // `&=` does not short-circuit, so later stretches are still appended after a bad one.
    clean &= append_text(out, sjis.substr(i, code.at - i));
    // An empty code still advances one byte, so the loop ends.
    i = code.end > code.at ? code.end : code.at + 1;
  }
  clean &= append_text(out, sjis.substr(i));
  return clean;
}

}  // namespace rivuvu::html
