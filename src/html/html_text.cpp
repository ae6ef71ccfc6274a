#include "html/html_text.h"

#include "card/grammar.h"
#include "html/transcode.h"

namespace rivuvu::html {
namespace {

const AsciiForms& html_forms() {
  static const AsciiForms forms({{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}});
  return forms;
}

const AsciiForms& plain_forms() {
  static const AsciiForms forms({});
  return forms;
}

}  // namespace

bool append_text(std::string& out, std::string_view sjis) { return append_utf8(out, sjis, html_forms()); }

bool append_plain(std::string& out, std::string_view sjis) {
  bool clean = true;
  size_t i = 0;
  card::Code code;
  while (card::next_code(sjis, i, code)) {
    clean &= append_text(out, sjis.substr(i, code.at - i));
    i = code.end > code.at ? code.end : code.at + 1;
  }
  clean &= append_text(out, sjis.substr(i));
  return clean;
}

void append_without_codes(std::string& out, std::string_view sjis) {
  size_t i = 0;
  card::Code code;
  while (card::next_code(sjis, i, code)) {
    out.append(sjis.substr(i, code.at - i));
    i = code.end > code.at ? code.end : code.at + 1;
  }
  out.append(sjis.substr(i));
}

std::string utf8_of(std::string_view sjis) {
  std::string out;
  append_utf8(out, sjis, plain_forms());
  return out;
}

void append_html(std::string& out, std::string_view utf8) {
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    const std::string_view form = byte < 0x80 ? html_forms().form(byte) : std::string_view();
    if (form.empty())
      out += c;
    else
      out += form;
  }
}

void append_unescaped(std::string& out, std::string_view html) {
  for (size_t from = 0;;) {
    const size_t amp = html.find('&', from);
    out.append(html.substr(from, amp - from));
    if (amp == std::string_view::npos) return;
    // The escapes are those of html_forms(), each ending with ';'.
    const size_t end = html.find(';', amp);
    const std::string_view escape = html.substr(amp, end - amp + 1);
    char c = '&';
    for (const char plain : html_forms().escaped())
      if (html_forms().form(static_cast<unsigned char>(plain)) == escape) c = plain;
    out += c;
    from = end == std::string_view::npos ? html.size() : end + 1;
  }
}

}  // namespace rivuvu::html
