// Files in UTF-8 read as CP932 block by block, on threads ahead of the
// reader and in its own reads: the same text as the stream gives, whatever
// falls on the edges of the blocks, and the same reads through the text
// reader as the model gives of that text.
#include "platform/text_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/line_reading_model.h"
#include "platform/text_file.h"
#include "platform/utf8_host.h"
#include "platform/utf8_text.h"
#include "support.h"

namespace rivuvu::platform {
namespace {

using test::TempDir;

struct Decoded {
  std::string text;
  uint64_t count = 0, first_line = 0;
  bool operator==(const Decoded&) const = default;
};

void PrintTo(const Decoded& d, std::ostream* os) {
  *os << d.text.size() << " bytes, count " << d.count << " line " << d.first_line;
}

// What the stream gives of the file's text (before its first Ctrl-Z).
Decoded streamed(const std::string& file) {
  Utf8ToCp932Stream stream;
  Decoded d;
  stream.feed(std::string_view(file).substr(0, file.find('\x1A')), d.text);
  stream.finish(d.text);
  d.count = stream.substitutions().count;
  d.first_line = stream.substitutions().first_line;
  return d;
}

Decoded decoded(const std::string& path, TextDecoding::Ahead ahead, size_t piece) {
  BlockFile file(path);
  EXPECT_TRUE(file.is_open());
  TextDecoding decoding(*text_code_row(TextCode::Utf8), file.file(), ahead);
  Decoded d;
  std::string buffer(piece, '\0');
  for (int64_t n; (n = decoding.read_some(buffer.data(), piece)) > 0;) d.text.append(buffer, 0, static_cast<size_t>(n));
  EXPECT_EQ(decoding.read_some(buffer.data(), piece), 0) << "the end stays the end";
  d.count = decoding.substitutions().count;
  d.first_line = decoding.substitutions().first_line;
  return d;
}

// About three blocks of Japanese text with line ends, `edge` placed so that
// it ends `before` bytes past each block's end.
std::string across_blocks(const std::string& edge, size_t before) {
  std::string text;
  const std::string line = "日本語の文章 with ASCII ｶﾀｶﾅ\r\n";
  for (size_t block = 1; block <= 3; ++block) {
    const size_t at = block * kDecodingBlockBytes + before - edge.size();
    while (text.size() < at) text += line;
    text.resize(at, 'x');
    text += edge;
  }
  return text + "最後の行\r\n";
}

TEST(TextDecoding, GivesWhatTheStreamGivesWhateverFallsOnTheEdgesOfBlocks) {
  struct Case {
    const char* what;
    std::string file;
  };
  std::vector<Case> cases = {
      {"an empty file", ""},
      {"a byte order mark alone", "\xEF\xBB\xBF"},
      {"a short text after a byte order mark", "\xEF\xBB\xBF" "見出し\r\n"},
      {"the start of a byte order mark", "\xEF\xBB"},
      {"a text of exactly one block", std::string(kDecodingBlockBytes, 'a')},
      {"a Ctrl-Z ends the text", across_blocks("字", 0) + "\x1A" "\xFF not read"},
  };
  // Each character that the edge of a block can split, split at every place.
  for (const std::string edge : {"日", "é", "😀", "\xE6\x97" "A", "\xFF", "\r\n"})
    for (size_t before = 0; before < edge.size() + 1; ++before)
      cases.push_back({"a character on the edge of a block", across_blocks(edge, before)});
  cases.push_back({"a Ctrl-Z on the edge of a block", across_blocks("\x1A", 1)});
  cases.push_back({"a character cut by a Ctrl-Z on the edge", across_blocks("\xE6\x97\x1A", 1)});
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(dir / "u.txt", c.file);
    const Decoded want = streamed(c.file);
    for (const auto ahead : {TextDecoding::Ahead::OnThreads, TextDecoding::Ahead::InReads})
      for (size_t piece : {size_t{1000}, kDecodingBlockBytes + 1})
        EXPECT_EQ(decoded(dir / "u.txt", ahead, piece), want);
  }
}

TEST(TextDecoding, CountsWhatItReplacedFromTheLineOfTheFirstInAnyBlock) {
  TempDir dir;
  std::string text(3 * kDecodingBlockBytes, 'a');
  for (size_t at = 100; at < text.size(); at += 1000) text[at] = '\n';
  // The first 〓 in the third block, and more after it.
  text[2 * kDecodingBlockBytes + 5] = '\xFF';
  text.replace(2 * kDecodingBlockBytes + 500, 4, "😀");
  test::write_file(dir / "u.txt", text);
  const Decoded got = decoded(dir / "u.txt", TextDecoding::Ahead::OnThreads, 4096);
  EXPECT_EQ(got, streamed(text));
  EXPECT_EQ(got.count, 2u);
  const auto third_block = text.begin() + 2 * kDecodingBlockBytes;
  EXPECT_EQ(got.first_line, 1 + static_cast<uint64_t>(std::count(text.begin(), third_block, '\n')));
}

TEST(TextDecoding, TheTextReaderReadsTheTranscodedTextAsItReadsAnyOther) {
  TempDir dir;
  const std::string file =
      across_blocks("日本", 1) + std::string(3000, 'z') + std::string("\0\r\n", 3) + "\xEF\xBB\xBF";
  test::write_file(dir / "u.txt", file);
  const std::string cp932 = streamed(file).text;
  TextReader reader;
  ASSERT_TRUE(reader.open(dir / "u.txt"));
  reader.read_as(TextCode::Utf8);
  reader.keep_characters_whole();
  reader.replace_zero_bytes();
  std::vector<std::string> reads;
  std::string_view read;
  while (reader.read_view(read, kLineBuffer)) reads.emplace_back(read);
  EXPECT_EQ(reads, model::model_reads(cp932, kLineBuffer, true, true));
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.position(), cp932.size()) << "positions count the CP932 text";
  EXPECT_EQ(reader.substitutions().count, streamed(file).count);
  EXPECT_GT(reader.substitutions().count, 0u) << "the byte order mark at the end is 〓";
  EXPECT_FALSE(reader.seek(0)) << "a transcoding reader does not seek";
}

}  // namespace
}  // namespace rivuvu::platform
