/*
 * Checks how names and text in DOS form, with backslashes, drive letters and Shift-JIS bytes, are
 * turned into what the host uses. The file name tests create real entries in a temporary folder
 * and look them up under other spellings. The others call the converters and text helpers
 * directly, often with characters whose second byte is also an ASCII character, since code that
 * goes byte by byte would break those.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/text.h"
#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/text_file.h"
#include "support.h"

namespace rivuvu::platform {
namespace {

using test::sj;
using test::TempDir;

TEST(HostNames, MatchEveryComponentIgnoringCase) {
  RIVUVU_POSIX_ONLY("a case-sensitive file system; Windows matches names ignoring case itself");
  TempDir dir;
  ::mkdir((dir / "Docs").c_str(), 0755);
  test::write_file(dir / "Docs/manual.txt", "hi\n");
  EXPECT_EQ(host_name(dir.path() + "\\DOCS\\MANUAL.TXT"), dir / "Docs/manual.txt");
  EXPECT_TRUE(path_exists(dir.path() + "/docs/Manual.Txt"));
  // No entry of any case: the name stays as written, for a file to create.
  EXPECT_EQ(host_name(dir.path() + "/DOCS/NEW.KMX"), dir / "Docs/NEW.KMX");
  // Nothing matches from NOPE on, so the rest of the name stays as written.
  EXPECT_EQ(host_name(dir.path() + "/NOPE/X"), dir / "NOPE/X");
}

TEST(HostNames, TheSpellingWrittenComesFirstAndSeveralMatchesAreNone) {
  RIVUVU_POSIX_ONLY("names that differ only in case cannot both exist on Windows");
  TempDir dir;
  for (const char* folder : {"work", "WORK", "Both", "BOTH"}) ::mkdir((dir / folder).c_str(), 0755);
  // An exact spelling decides even though WORK exists too, and x itself need not exist.
  EXPECT_EQ(find_host_name(dir.path() + "/work/x"), dir / "work/x");
  EXPECT_EQ(find_host_name(dir.path() + "/WORK/x"), dir / "WORK/x");
  // Neither "both" nor a single entry of another case: which one is meant
  // cannot be told.
  EXPECT_EQ(find_host_name(dir.path() + "/both/x"), std::nullopt);
  EXPECT_TRUE(name_is_ambiguous(dir.path() + "/both"));
  EXPECT_FALSE(path_exists(dir.path() + "/both"));
  TextWriter w;
  // Opening must fail rather than choose one of the two folders or create a third.
  EXPECT_FALSE(w.open(dir.path() + "/both/new.kmx"));
  EXPECT_EQ(test::list_dir(dir / "Both"), std::vector<std::string>{});
}

TEST(HostNames, AbsoluteNames) {
  // A drive letter makes a name absolute only with a separator after it; C:a.txt is relative to
  // the current directory of that drive.
  for (const char* name : {"/srv/a.txt", "\\srv\\a.txt", "C:\\a.txt", "c:/a.txt"})
    EXPECT_TRUE(is_absolute_name(name)) << name;
  for (const char* name : {"a.txt", "C:a.txt", "docs/a.txt", ""}) EXPECT_FALSE(is_absolute_name(name)) << name;
}

TEST(HostNames, DropTheDriveAndTranscodeShiftJis) {
  RIVUVU_POSIX_ONLY("one root; Windows keeps the drive (WindowsHost.DrivesAndBackslashes)");
  TempDir dir;
  // 表 ends in 0x5C: that byte is half of the character, not a separator.
  const std::string table = sj("表");
  // The test would prove nothing about separators if the character did not end in this byte.
  ASSERT_EQ(table.back(), '\\');
  test::write_file(dir / "表.txt", "x");
  // Three changes at once: the drive is dropped, the Shift-JIS bytes become the host's UTF-8 name,
  // and .TXT finds .txt.
  EXPECT_EQ(host_name("C:" + dir.path() + "\\" + table + ".TXT"), dir / "表.txt");
  TextReader r;
  EXPECT_TRUE(r.open(dir.path() + "/" + table + ".txt"));
}

TEST(Encoding, ConsoleHoldsACharacterSplitBetweenWrites) {
  Cp932ToUtf8Stream s;
  const std::string nihon = sj("日本");
  // Three bytes are 日 and the first half of 本, which the stream must hold until the next call.
  std::string out = s.feed(nihon.substr(0, 3));
  out += s.feed(nihon.substr(3));
  EXPECT_EQ(out, "日本");
  EXPECT_EQ(s.feed("\x1b[31m\b\r\n"), "\x1b[31m\b\r\n");
  // Bytes that form no character pass unchanged.
  EXPECT_EQ(s.feed("\x80\xff"), "\x80\xff");
  EXPECT_EQ(s.feed("\x81"), "");
  // The flush gives out the held byte as it is. Without it, 0x81 would pair with the backslash
  // that begins the next feed.
  EXPECT_EQ(s.flush(), "\x81");
  // CP932, not plain Shift-JIS: 0x5C stays a backslash, NEC specials work.
  EXPECT_EQ(s.feed("\\\x87\x40"), "\\①");
}

TEST(Encoding, KnowsTheShiftJisCodesets) {
  for (const char* c : {"SHIFT_JIS", "sjis", "CP932", "Windows-31J"}) EXPECT_TRUE(is_shift_jis_codeset(c)) << c;
  for (const char* c : {"UTF-8", "ANSI_X3.4-1968", "EUC-JP"}) EXPECT_FALSE(is_shift_jis_codeset(c)) << c;
}

TEST(TextHelpers, SplitAndCaseShiftJisNamesWhole) {
  const std::string table = sj("表");
  EXPECT_EQ(base_name("A:\\DOC\\" + table), table);
  EXPECT_EQ(base_name("dir/sub\\" + table + table), table + table);
  EXPECT_EQ(base_name("NAME"), "NAME");
  EXPECT_EQ(strip_trailing_backslash("A:\\DOC\\"), "A:\\DOC");
  EXPECT_EQ(strip_trailing_backslash("/tmp/"), "/tmp");
  // The last byte is 0x5C but belongs to 表, so nothing may be stripped.
  EXPECT_EQ(strip_trailing_backslash("X" + table), "X" + table);
  // The second byte of 想 is 0x7A, an ASCII z, which upcasing must leave alone.
  std::string name = sj("想") + "abc";
  upcase(name);
  EXPECT_EQ(name, sj("想") + "ABC");
}

TEST(TextHelpers, ReadNumbersAndTrimLines) {
  EXPECT_EQ(read_number("42abc"), 42);
  EXPECT_EQ(read_number("-5"), -5);
  EXPECT_EQ(read_number("+7"), 7);
  EXPECT_EQ(read_number("X"), 0);
  EXPECT_EQ(read_number(""), 0);
  // Only the low 16 bits are kept: 70000 - 65536 = 4464.
  EXPECT_EQ(low16(read_number("70000")), 4464);
  // Tabs become blanks and the text ends at the line feed, but the leading blank stays.
  std::string line = "\ta\tb\nrest";
  trim_line(line);
  EXPECT_EQ(line, " a b");
  // Blanks and tabs are removed altogether, not reduced to one.
  std::string blanks = " a \t b ";
  squeeze_blanks(blanks);
  EXPECT_EQ(blanks, "ab");
}

}  // namespace
}  // namespace rivuvu::platform
