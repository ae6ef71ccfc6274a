#include "html/search_index.h"

#include "html/transcode.h"
#include "platform/encoding.h"

namespace rivuvu::html {
namespace {

// The name of the index in the script: search.js reads it.
constexpr std::string_view kIndexStart = "\"use strict\";\nvar rivuvuIndex = [\n";
constexpr std::string_view kIndexEnd = "];\n";

const AsciiForms& script_forms() {
  // A string of the script holds every character but its quote and its
  // escape as it stands; line ends never come here, and control bytes
  // arrive as their pictures.
  static const AsciiForms forms({{'"', "\\\""}, {'\\', "\\\\"}});
  return forms;
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

}  // namespace

void SearchText::add_line(std::string_view sjis) {
  size_t from = 0, to = sjis.size();
  while (from < to && is_blank(static_cast<unsigned char>(sjis[from]))) ++from;
  while (to > from && is_blank(static_cast<unsigned char>(sjis[to - 1]))) --to;
  if (from == to) {
    paragraph_ = !text_.empty();
    return;
  }
  const bool starts_wide = static_cast<unsigned char>(sjis[from]) >= 0x80;
  if (!text_.empty() && (paragraph_ || !ends_wide_ || !starts_wide)) text_ += ' ';
  paragraph_ = false;
  bool blank_before = false;
  size_t last = from;  // where the last character begins
  for (size_t i = from; i < to;) {
    const auto c = static_cast<unsigned char>(sjis[i]);
    last = i;
    if (platform::is_lead_byte(c) && i + 1 < to) {
      text_.append(sjis.substr(i, 2));
      blank_before = false;
      i += 2;
      continue;
    }
    ++i;
    if (is_blank(c)) {
      if (!blank_before) text_ += ' ';
      blank_before = true;
      continue;
    }
    blank_before = false;
    text_ += static_cast<char>(c);
  }
  ends_wide_ = static_cast<unsigned char>(sjis[last]) >= 0x80;
}

void SearchText::clear() {
  text_.clear();
  ends_wide_ = paragraph_ = false;
}

std::string_view search_index_start() { return kIndexStart; }
std::string_view search_index_end() { return kIndexEnd; }

void append_script_string(std::string& out, std::string_view utf8) {
  out += '"';
  for (const char c : utf8) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void append_search_entry(std::string& out, std::string_view page, std::string_view heading_utf8,
                         std::string_view text_sjis) {
  append_script_string(out, page);
  out += ',';
  append_script_string(out, heading_utf8);
  out += ",\"";
  append_utf8(out, text_sjis, script_forms());
  out += "\",\n";
}

}  // namespace rivuvu::html
