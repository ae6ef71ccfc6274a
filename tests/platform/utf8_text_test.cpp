// UTF-8 text: telling it from Shift-JIS, and its CP932 transcoding, whole
// and in pieces of every size.
#include "platform/utf8_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "models/text_form_model.h"
#include "platform/encoding.h"
#ifdef _WIN32
#include "platform/windows_host.h"
#else
#include "platform/posix_file.h"
#endif
#include "platform/temporary_file.h"
#include "platform/text_file.h"
#include "support.h"

namespace rivuvu::platform {
namespace {

#ifndef _WIN32
// The whole of a file that only a descriptor reaches (this host keeps one
// inside each open file).
std::string read_all(int fd) {
  // lseek measures the file and leaves its offset at the end. pread is given offset 0 itself, so
  // it does not depend on that. A short read gives an empty string, which then differs from any
  // text the caller expects.
  std::string bytes(static_cast<size_t>(::lseek(fd, 0, SEEK_END)), '\0');
  if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return {};
  return bytes;
}
#else
// The same through the handle that Windows keeps inside each open file.
std::string read_all(HANDLE h) {
  // ReadFile starts at the handle's file pointer, which earlier writes have moved, so the pointer
  // is first set to `start`, zero bytes from FILE_BEGIN. The count is a DWORD, so this holds only
  // for files under 4 GiB. As in the other form, a failure or a short read gives an empty string.
  LARGE_INTEGER start = {}, size = {};
  if (!::GetFileSizeEx(h, &size) || !::SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return {};
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD n = 0;
  if (!::ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || n != bytes.size()) return {};
  return bytes;
}
// Lets the tests below write read_all(fd_of(...)) on every platform.
inline HANDLE fd_of(NativeFile file) { return windows::handle_of(file); }
#endif

using test::sj;
using test::TempDir;

const std::string kSub = "\x81\xAC";  // 〓

TEST(Utf8CharacterLength, TakesOnlyWellFormedCharacters) {
  struct Case {
    std::string bytes;
    size_t length;
    // True only when the bytes end before the character does and more bytes could still complete
    // it. E6 97 alone is incomplete, while E6 97 followed by "A" is already wrong. Both have
    // length 0, so the flag alone tells a caller whether to wait for more.
    bool incomplete;
  };
  const std::vector<Case> cases = {
      {"A", 1, false},
      {"\xC3\xA9", 2, false},          // é
      {"\xE6\x97\xA5", 3, false},      // 日
      {"\xF0\x9F\x98\x80", 4, false},  // an emoji
      {"\xC0\x80", 0, false},          // overlong
      {"\xE0\x80\xAF", 0, false},      // overlong
      {"\xED\xA0\x80", 0, false},      // a surrogate
      {"\xF4\x90\x80\x80", 0, false},  // past U+10FFFF
      {"\x81", 0, false},              // a second byte alone
      {"\xE6\x97" "A", 0, false},      // cut off by another character
      {"\xE6\x97", 0, true},           // cut off by the end of the bytes
      {"\xF0\x9F", 0, true},
  };
  for (const auto& c : cases) {
    // Set anew for each case, so that a true left by one case cannot pass for the answer of the
    // next.
    bool incomplete = false;
    EXPECT_EQ(utf8_character_length(c.bytes, incomplete), c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(incomplete, c.incomplete) << testing::PrintToString(c.bytes);
  }
}

struct Transcoded {
  std::string text;
  // Lines count from 1. When nothing was replaced both stay 0, which is what the cases below that
  // give only a text expect.
  uint64_t count = 0, first_line = 0;
  bool operator==(const Transcoded&) const = default;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside the struct. The
// text goes through PrintToString because its CP932 bytes would not be readable in a failure
// message.
void PrintTo(const Transcoded& t, std::ostream* os) {
  *os << testing::PrintToString(t.text) << " count " << t.count << " line " << t.first_line;
}

// The transcoding of `utf8` handed to the stream in pieces of `piece` bytes.
Transcoded transcode_in_pieces(const std::string& utf8, size_t piece) {
  Utf8ToCp932Stream stream;
  Transcoded t;
  // substr shortens the last piece, so the length need not be a multiple of `piece`. `piece` must
  // not be 0, or `at` would never move on.
  for (size_t at = 0; at < utf8.size(); at += piece) stream.feed(std::string_view(utf8).substr(at, piece), t.text);
  // Bytes held back as a possible start of a character are settled only here, so the counts are
  // read afterwards. For 日 followed by E6 97, the two last bytes become two 〓 at this point.
  stream.finish(t.text);
  t.count = stream.substitutions().count;
  t.first_line = stream.substitutions().first_line;
  return t;
}

TEST(Utf8ToCp932, GivesTheShiftJisTextWithSubstitutesForWhatItCannotHold) {
  struct Case {
    const char* what;
    std::string utf8;
    Transcoded expected;
  };
  const std::vector<Case> cases = {
      {"ASCII", "plain text\r\n", {"plain text\r\n"}},
      {"Japanese, tabs and line ends", "■見出し\t１\r\n本文\n", {sj("■見出し\t１\r\n本文\n")}},
      {"half-width katakana", "ｶﾀｶﾅ", {"\xB6\xC0\xB6\xC5"}},
      {"NEC special characters", "№①", {sj("№①")}},
      {"a leading byte order mark", "\xEF\xBB\xBFok", {"ok"}},
      {"a byte order mark later on", "ok\xEF\xBB\xBF", {"ok" + kSub, 1, 1}},
      {"a byte order mark and nothing else", "\xEF\xBB\xBF", {""}},
      {"characters outside CP932", "a\nb\n😀 한\n", {"a\nb\n" + kSub + " " + kSub + "\n", 2, 3}},
      {"each invalid byte", "x\n\xFF\xE6\x97" "A\x81", {"x\n" + kSub + kSub + kSub + "A" + kSub, 4, 2}},
      {"a character cut off by the end", "日\xE6\x97", {sj("日") + kSub + kSub, 2, 1}},
      {"the start of a byte order mark alone", "\xEF\xBB", {kSub + kSub, 2, 1}},
  };
  for (const auto& c : cases) {
    // Pieces of one byte split each longer character at every place. The last size is larger than
    // the text, so the whole of it arrives in one feed.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, c.utf8.size() + 1})
      EXPECT_EQ(transcode_in_pieces(c.utf8, piece), c.expected) << c.what << ", pieces of " << piece;
  }
}

TEST(ExamineText, TellsUtf8FromShiftJisAndFindsWhatIsNotShiftJis) {
  struct Case {
    const char* what;
    std::string bytes;
    bool utf8;                   // read as UTF-8 under AUTO
    // The first line with a byte that cannot be Shift-JIS, counted from 1, or 0 when there is
    // none.
    uint64_t non_sjis_line = 0;  // when not
  };
  const std::vector<Case> cases = {
      {"ASCII", "abc\r\ndef\r\n", false},
      {"UTF-8 Japanese", "見出し\r\n本文\r\n", true},
      {"a byte order mark before text that is not UTF-8", "\xEF\xBB\xBF\xFF", true},
      {"Shift-JIS Japanese with katakana", sj("見出し\nｶﾀｶﾅ\n表\n"), false},
      {"Shift-JIS that is valid UTF-8 by accident", "\xC3\xBD\r\n", true},  // ﾃｽ
      {"0x80 on line 3", "a\nb\n\x80\n", false, 3},
      {"0xA0 on line 1", "\xA0", false, 1},
      {"0xFD to 0xFF", "a\r\n\xFD\xFE\xFF", false, 2},
      {"a lead byte before a line end", "a\n\x88\r\nb\n", false, 2},
      {"a lead byte at the end", "a\n" + sj("日") + "\x88", false, 2},
      {"Latin-1 text", "caf\xE9\n", false, 1},
      {"what follows Ctrl-Z is not text", "見\x1A\xFF\x80", true},
      {"UTF-8 text before Ctrl-Z alone counts", "abc\x1A見", false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    test::write_file(dir / "t.txt", c.bytes);
    const std::optional<TextForm> form = examine_text_file(dir / "t.txt");
    ASSERT_TRUE(form) << c.what;
    EXPECT_EQ(form->reads_as_utf8(), c.utf8) << c.what;
    // The table gives no line for texts that read as UTF-8, so the line is compared only for the
    // others.
    if (!c.utf8) {
      EXPECT_EQ(form->first_non_sjis_line, c.non_sjis_line) << c.what;
    }
  }
  EXPECT_FALSE(examine_text_file(dir / "missing.txt"));
  EXPECT_FALSE(examine_text_file(dir.path())) << "a folder is no text";
}

TEST(ExamineText, FindsWhatTheRulesFindWhereverChunksAndBlocksEnd) {
  // Texts of good characters of one encoding, with a stray byte now and
  // then, so that the checks run far before they fail.
  const std::vector<std::string> ascii = {"a", "\n", "\r\n", " ", "\t"};
  // The second byte of 表 and ソ is 0x5C, the ASCII backslash, so a check that loses its place
  // between lead and second byte goes astray here. The last two entries lie at the low and high
  // ends of the two-byte range.
  const std::vector<std::string> sjis_good = {sj("日"), sj("表"), sj("ｱ"), sj("■"), sj("ソ"), "\x81\x40", "\xFC\xFC"};
  // Several of these sit just inside a limit of UTF-8: U+D7FF before the surrogates, U+0800 as the
  // first character of three bytes, and U+10FFFF as the last of all. The strays hold their
  // neighbours just outside, such as ED A0 80 and F4 90 80 80.
  const std::vector<std::string> utf8_good = {"\xE3\x81\x82", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xED\x9F\xBF",
                                              "\xE0\xA0\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF"};
  const std::vector<std::string> strays = {"\x81", "\xE0", "\x80", "\xA0", "\xFF", "\xC0\x80", "\xED\xA0\x80",
                                           "\xF0\x80\x80\x80", "\xF4\x90\x80\x80", "\xE3\x81", "\x1A"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(13);
  TempDir dir;
  const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  for (int round = 0; round < 3000; ++round) {
    // Big texts now and then, so that characters straddle the read blocks.
    const size_t length = round % 500 == 0 ? 300000 : random() % 300;
    const std::vector<std::string>& good = round % 2 ? sjis_good : utf8_good;
    std::string text;
    while (text.size() < length) {
      const unsigned roll = random() % 1000;
      // Four pieces in ten are ASCII. A stray needs a roll of 999 and a round divisible by three,
      // so it comes about once in a thousand pieces and only in those rounds; in the others that
      // roll gives a good character.
      text += roll < 400 ? pick(ascii) : roll < 999 || round % 3 ? pick(good) : pick(strays);
    }
    // The rounds with big texts (0, 500 and so on to 2500) are multiples of five and even, so each
    // is a long run of UTF-8 that ends in a stray.
    if (round % 5 == 0) text += pick(strays);
    test::write_file(dir / "t.txt", text);
    const std::optional<TextForm> got = examine_text_file(dir / "t.txt");
    ASSERT_TRUE(got);
    const TextForm want = model::model_form(text);
    ASSERT_EQ(got->reads_as_utf8(), want.reads_as_utf8()) << testing::PrintToString(text);
    if (!want.reads_as_utf8()) {
      ASSERT_EQ(got->first_non_sjis_line, want.first_non_sjis_line) << testing::PrintToString(text);
    }
  }
}

// A text of Japanese lines of `size` bytes or a little more.
std::string long_utf8_text(size_t size) {
  std::string text;
  // A line takes 45 bytes: 27 for the nine Japanese characters, 16 of ASCII and 2 for the line
  // end. The text thus passes `size` by 44 at most, and the 64 spare bytes avoid a reallocation.
  text.reserve(size + 64);
  while (text.size() < size) text += "日本語の文章です。 ASCII words too\r\n";
  return text;
}

// Writes `bytes` over the text at `at`, first making the characters they
// fall into ASCII, so that nothing else around them changes.
void put_bytes(std::string& text, size_t at, std::string_view bytes) {
  // Bytes of the form 10xxxxxx, which never begin a character in UTF-8.
  const auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
  size_t from = at, to = at + bytes.size();
  while (from > 0 && continuation(from)) --from;
  while (to < text.size() && continuation(to)) ++to;
  // For one byte put at 1 in "日本", `from` goes back to 0 and `to` on to 3, so all of 日 becomes
  // "aaa" and 本 stays whole. The length never changes, which keeps offsets computed beforehand
  // valid. The bytes must fit: `at` plus their count may not pass the end of the text.
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to), 'a');
  text.replace(at, bytes.size(), bytes);
}

TEST(ExamineDocument, LooksAtALongDocumentInPartsAsAtAWholeText) {
  constexpr size_t kSize = 17 << 20;
  const std::vector<uint64_t> parts = utf8_check_parts(kSize);
  // The cases are built around parts[1], so the test stops here if the document is not divided in
  // two.
  ASSERT_EQ(parts.size(), 2u) << "a document of this size is looked at in two parts";
  const size_t b = static_cast<size_t>(parts[1]);  // where the second part begins
  const std::string base = long_utf8_text(kSize);
  std::string ascii(kSize, 'a');
  for (size_t at = 80; at < ascii.size(); at += 81) ascii[at] = '\n';
  struct Case {
    const char* what;
    std::string text;
  };
  // Takes the text by value, so `base` and `ascii` stay as they are for the next case.
  const auto with = [](std::string text, std::vector<std::pair<size_t, std::string_view>> puts) {
    for (const auto& [at, bytes] : puts) put_bytes(text, at, bytes);
    return text;
  };
  // For a character put at b - 1, one byte lies in the first part and the rest in the second; at b
  // - 2, two bytes lie before the edge. Neither part holds the whole character, yet the answer
  // must be that of the text read in one go.
  const std::vector<Case> cases = {
      {"UTF-8 throughout", base},
      {"a character across the parts' edge", with(base, {{b - 1, "日"}})},
      {"the same, two bytes before it", with(base, {{b - 2, "日"}})},
      {"four bytes across it", with(base, {{b - 3, "😀"}})},
      {"a continuation byte that begins the second part", with(base, {{b, "\x80"}})},
      {"a lead that ends the first part alone", with(base, {{b - 1, "\xE6" "a"}})},
      {"an overlong form across the edge", with(base, {{b - 1, "\xE0\x80\x80"}})},
      {"a surrogate across the edge", with(base, {{b - 2, "\xED\xA0\x80"}})},
      {"a Ctrl-Z where the second part begins, bytes out of place after it", with(base, {{b, "\x1A\xFF\x80"}})},
      {"a character cut by that Ctrl-Z", with(base, {{b - 2, "\xE6\x97\x1A"}})},
      {"a Ctrl-Z in the first part, bytes out of place in the second", with(base, {{b / 2, "\x1A"}, {b + 99, "\xFF"}})},
      {"a byte out of place far into the second part", with(base, {{kSize - 1000, "\xC0\xAF"}})},
      {"a lead at the very end", with(base, {{base.size() - 1, "\xE6"}})},
      {"ASCII, and UTF-8 only after a Ctrl-Z", with(ascii, {{b + 100, "\x1A日本"}})},
      {"ASCII, and UTF-8 in the second part", with(ascii, {{b + 100, "日本"}})},
      {"ASCII alone", ascii},
  };
  TempDir dir;
  for (const Case& c : cases) {
    test::write_file(dir / "d.txt", c.text);
    const DocumentExamination examination(dir / "d.txt");
    ASSERT_TRUE(examination.readable()) << c.what;
    EXPECT_EQ(examination.reads_as_utf8(), model::model_form(c.text).reads_as_utf8()) << c.what;
  }
}

TEST(ExamineDocument, LooksAtEveryPartOfTheLongestDocuments) {
  constexpr size_t kSize = 33 << 20;
  const std::vector<uint64_t> parts = utf8_check_parts(kSize);
  ASSERT_EQ(parts.size(), 4u);
  std::string text = long_utf8_text(kSize);
  // Starts at 1 because only the later parts have an edge with text before it. Each 日 leaves one
  // byte before the edge and two after it.
  for (size_t k = 1; k < parts.size(); ++k) put_bytes(text, static_cast<size_t>(parts[k]) - 1, "日");
  TempDir dir;
  test::write_file(dir / "d.txt", text);
  EXPECT_TRUE(DocumentExamination(dir / "d.txt").reads_as_utf8());
  for (size_t k = 0; k < parts.size(); ++k) {
    // A fresh copy each time, so that just one part is broken and the answer has to come from that
    // part. The offset of 1000 keeps the byte well away from the character laid across the edge.
    std::string broken = text;
    put_bytes(broken, static_cast<size_t>(parts[k]) + 1000, "\xFF");
    test::write_file(dir / "d.txt", broken);
    DocumentExamination examination(dir / "d.txt");
    EXPECT_FALSE(examination.reads_as_utf8()) << "a byte out of place in part " << k;
    // Taken for Shift-JIS, the document has its form checked as any other.
    EXPECT_EQ(examination.first_non_sjis_line(), model::model_form(broken).first_non_sjis_line);
  }
}

TEST(TranscodeFile, KeepsCharactersThatStraddleTheReadBlocks) {
  // Three-byte characters over several blocks of the reads, shifted so that
  // every block boundary falls inside one; a 〓 far down gives its line.
  std::string utf8 = "ab", sjis = "ab";
  // Each line is 35 bytes in UTF-8 and 24 in Shift-JIS, so about a megabyte is read and input and
  // output offsets drift steadily apart.
  for (int line = 0; line < 30000; ++line) {
    utf8 += "日本語のテキストです。\r\n";
    sjis += sj("日本語のテキストです。\r\n");
  }
  utf8 += "😀\r\n";
  sjis += kSub + "\r\n";
  TempDir dir;
  test::write_file(dir / "u.txt", utf8);
  const std::optional<TextForm> form = examine_text_file(dir / "u.txt");
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->reads_as_utf8());
  std::optional<TemporaryFile> copy = TemporaryFile::create(dir.path() + "/", "T-", ".tmp");
  ASSERT_TRUE(copy);
  Substitutions substituted;
  ASSERT_EQ(transcode_utf8_file(dir / "u.txt", *copy, substituted), TranscodeResult::Done);
  // read_all goes to the file underneath the object, so the writing is finished first.
  ASSERT_TRUE(copy->finish_writing());
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts of some 720,000 bytes on a
  // failure.
  EXPECT_TRUE(read_all(fd_of(copy->file())) == sjis);
  EXPECT_EQ(substituted.count, 1u);
  EXPECT_EQ(substituted.first_line, 30001u);
}

// POSIX only: a mode, an owner and a name removed at once; Windows keeps
// the name of an open file (tests/windows/windows_host_test.cpp has the twin).
#ifndef _WIN32
TEST(TemporaryFile, IsTheUsersOwnAndNeverSeenInItsFolder) {
  TempDir dir;
  std::optional<TemporaryFile> file = TemporaryFile::create(dir.path() + "/", "DOC-", ".$$$");
  ASSERT_TRUE(file);
  const std::string name = file->name();
  // rfind with position 0 can match only at the start, which makes this a test for the prefix.
  EXPECT_EQ(name.rfind(dir.path() + "/DOC-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".$$$");
  struct stat st;
  // Asked through the descriptor, because the name no longer leads to the file.
  ASSERT_EQ(::fstat(fd_of(file->file()), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // Gone from the folder at once, so a killed run leaves nothing there.
  EXPECT_TRUE(test::list_dir(dir.path()).empty());
  ASSERT_EQ(::write(fd_of(file->file()), "abc", 3), 3);
  ASSERT_TRUE(file->finish_writing());
  TextReader reader;
  // Opened from the object rather than by name, as the folder holds no entry for it. The read must
  // begin at the first byte although the write above left the offset at 3.
  ASSERT_TRUE(reader.open_copy(*file));
  std::string line;
  ASSERT_TRUE(reader.read_line(line, kLineBuffer));
  EXPECT_EQ(line, "abc");
  // Made while the first is still open. The first name is already free in the folder, so the
  // folder alone would not stop it from being given again.
  std::optional<TemporaryFile> other = TemporaryFile::create(dir.path() + "/", "DOC-", ".$$$");
  ASSERT_TRUE(other);
  EXPECT_NE(other->name(), name);
  EXPECT_FALSE(TemporaryFile::create(dir.path() + "/missing/", "DOC-", ".$$$"));
}
#endif

}  // namespace
}  // namespace rivuvu::platform
