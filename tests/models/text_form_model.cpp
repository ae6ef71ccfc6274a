/*
 * Works out a file's text form and its CP932 transcoding by walking the whole text in memory. The
 * form takes two separate passes, one for UTF-8 and one for Shift-JIS, so a failure in one does
 * not affect the other. The transcoding converts each character alone and counts lines as it goes.
 */
#include "models/text_form_model.h"

#include <string_view>

#include "models/line_reading_model.h"
#include "platform/encoding.h"

namespace rivuvu::model {
namespace {

constexpr char kCtrlZ = '\x1a';

// A byte that Shift-JIS has no place for.
constexpr bool is_stray(unsigned char c) { return c == 0x80 || c == 0xA0 || c >= 0xFD; }

}  // namespace

platform::TextForm model_form(const std::string& file) {
  platform::TextForm form;
  const std::string_view text = std::string_view(file).substr(0, file.find(kCtrlZ));
  // A byte order mark settles the matter: neither pass runs and the other fields keep their
  // defaults.
  if (text.starts_with(platform::kUtf8ByteOrderMark)) {
    form.byte_order_mark = true;
    return form;
  }
  for (size_t i = 0; i < text.size();) {
    bool incomplete = false;
    const size_t length = platform::utf8_character_length(text.substr(i), incomplete);
    // Set before the length is tested, so a high byte that begins no valid character counts as
    // well.
    if (static_cast<unsigned char>(text[i]) >= 0x80) form.beyond_ascii = true;
    if (length == 0) {
      form.utf8 = false;
      break;
    }
    i += length;
  }
  uint64_t line = 1;
  for (size_t i = 0; i < text.size() && form.first_non_sjis_line == 0; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (is_lead(c)) {
      if (i + 1 == text.size() || !is_second_byte(static_cast<unsigned char>(text[i + 1])))
        form.first_non_sjis_line = line;
      ++i;
    } else if (is_stray(c)) {
      form.first_non_sjis_line = line;
    }
    line += c == '\n';
  }
  return form;
}

ModelTranscoding model_transcoding(std::string_view utf8) {
  ModelTranscoding t;
  uint64_t line = 1;
  const auto substitute = [&] {
    if (t.count++ == 0) t.first_line = line;
    t.text += platform::kCp932Substitute;
  };
  for (size_t i = 0; i < utf8.size();) {
    bool incomplete = false;
    const size_t length = platform::utf8_character_length(utf8.substr(i), incomplete);
    if (length == 0) {
      // Only invalid bytes set this; a valid character that CP932 lacks is counted as a substitute
      // but leaves it alone.
      if (t.first_invalid == std::string_view::npos) t.first_invalid = i;
      substitute();
      // Moves on by one byte only, so a three-byte character cut after two bytes gives two
      // substitutes.
      ++i;
      continue;
    }
    const std::optional<std::string> cp932 = platform::utf8_to_cp932(utf8.substr(i, length));
    if (cp932)
      t.text += *cp932;
    else
      substitute();
    // Counted after the conversion, so a substitute is put down to the line it is on.
    line += utf8[i] == '\n';
    i += length;
  }
  return t;
}

}  // namespace rivuvu::model
