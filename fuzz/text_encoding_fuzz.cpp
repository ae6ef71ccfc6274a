// UTF-8 text against the rules: the examination of a file's text, and its
// CP932 transcoding by the table against the host's converter character by
// character, whole, in pieces, from a file and read block by block (on
// threads and in the reads). The first byte picks the size of the pieces;
// the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

#include "fuzz_support.h"
#include "models/text_form_model.h"
#include "platform/posix_file.h"
#include "platform/temporary_file.h"
#include "platform/text_decoding.h"
#include "platform/utf8_host.h"
#include "platform/utf8_text.h"

using namespace rivuvu;
using rivuvu::fuzz::check;

namespace {

constexpr char kCtrlZ = 0x1A;


struct Transcoded {
  std::string text;
  platform::Substitutions substituted;
};

Transcoded in_pieces(std::string_view utf8, size_t piece) {
  platform::Utf8ToCp932Stream stream;
  Transcoded t;
  for (size_t at = 0; at < utf8.size(); at += piece) stream.feed(utf8.substr(at, piece), t.text);
  stream.finish(t.text);
  t.substituted = stream.substitutions();
  return t;
}

// Every lead byte has its second byte: the output is Shift-JIS in form.
bool is_cp932_in_form(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x80 || c == 0xA0 || c >= 0xFD) return false;
    if (!fuzz::is_lead(c)) continue;
    if (i + 1 == text.size() || !rivuvu::platform::is_second_byte(static_cast<unsigned char>(text[i + 1]))) return false;
    ++i;
  }
  return true;
}

// The file's text as a decoding of it gives it, read in pieces of `piece`.
Transcoded decoded(const std::string& path, platform::TextDecoding::Ahead ahead, size_t piece) {
  platform::BlockFile file(path);
  check(file.is_open(), "the file did not open");
  platform::TextDecoding decoding(*platform::text_code_row(platform::TextCode::Utf8), file.file(), ahead);
  Transcoded t;
  std::string buffer(piece, '\0');
  for (int64_t n; (n = decoding.read_some(buffer.data(), piece)) > 0;) t.text.append(buffer, 0, static_cast<size_t>(n));
  t.substituted = decoding.substitutions();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 7;
  const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = file.substr(0, file.find(kCtrlZ));
  const std::string dir = fuzz::fresh_subdir("text_encoding");
  fuzz::write_bytes(dir + "/T.TXT", file);

  const auto form = platform::examine_text_file(dir + "/T.TXT");
  check(form.has_value(), "a readable file was not examined");
  const platform::TextForm want = model::model_form(text);
  check(form->reads_as_utf8() == want.reads_as_utf8(), "UTF-8 or not, against the rules");
  if (!want.reads_as_utf8())
    check(form->first_non_sjis_line == want.first_non_sjis_line, "the first line not Shift-JIS in form");

  const Transcoded whole = in_pieces(text, text.size() + 1);
  // Without its byte order mark, the text is what the rules and the host's
  // converter make of it character by character.
  const std::string_view body = std::string_view(text).substr(
      std::string_view(text).starts_with(platform::kUtf8ByteOrderMark) ? platform::kUtf8ByteOrderMark.size() : 0);
  const model::ModelTranscoding rules = model::model_transcoding(body);
  check(whole.text == rules.text, "the transcoding is not what the rules give");
  check(whole.substituted.count == rules.count && whole.substituted.first_line == rules.first_line,
        "the substitutions are not what the rules give");
  const platform::Utf8Prefix prefix = platform::utf8_valid_prefix(body);
  check(prefix.valid == (rules.first_invalid == std::string_view::npos ? body.size() : rules.first_invalid),
        "the valid prefix is not what the rules give");
  const Transcoded pieces = in_pieces(text, piece);
  check(whole.text == pieces.text, "the transcoding depends on where the pieces end");
  check(whole.substituted.count == pieces.substituted.count &&
            whole.substituted.first_line == pieces.substituted.first_line,
        "the substitutions depend on where the pieces end");
  check(is_cp932_in_form(whole.text), "the transcoding is not CP932 in form");
  const size_t line_feeds = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  check(std::count(whole.text.begin(), whole.text.end(), '\n') == static_cast<std::ptrdiff_t>(line_feeds),
        "line feeds were lost or added");
  check((whole.substituted.count == 0) == (whole.substituted.first_line == 0), "a count without a line");
  check(whole.substituted.first_line <= line_feeds + 1, "the first line lies past the text");
  if (want.utf8 && !want.byte_order_mark && whole.substituted.count == 0)
    check(whole.text.size() <= text.size(), "CP932 text longer than its UTF-8");

  std::optional<platform::TemporaryFile> copy = platform::TemporaryFile::create(dir + "/", "C-", ".TMP");
  check(copy.has_value(), "no temporary file");
  platform::Substitutions substituted;
  check(platform::transcode_utf8_file(dir + "/T.TXT", *copy, substituted) == platform::TranscodeResult::Done,
        "the file was not transcoded");
  check(copy->finish_writing(), "the copy did not close");
  // This target runs on the POSIX host, whose open file is a descriptor.
  const int fd = platform::fd_of(copy->file());
  std::string written(static_cast<size_t>(::lseek(fd, 0, SEEK_END)), '\0');
  check(::pread(fd, written.data(), written.size(), 0) == static_cast<ssize_t>(written.size()),
        "the copy could not be read back");
  check(written == whole.text, "the file's transcoding differs from the stream's");
  check(substituted.count == whole.substituted.count, "the file's substitutions differ");
  for (const auto ahead : {platform::TextDecoding::Ahead::OnThreads, platform::TextDecoding::Ahead::InReads}) {
    const Transcoded read = decoded(dir + "/T.TXT", ahead, piece);
    check(read.text == whole.text, "the decoding's text differs from the stream's");
    check(read.substituted.count == whole.substituted.count &&
              read.substituted.first_line == whole.substituted.first_line,
          "the decoding's substitutions differ from the stream's");
  }
  return 0;
}
