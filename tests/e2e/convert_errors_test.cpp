// Conversions that fail, and documents of odd bytes that must not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::run_rivuvu;
using test::sj;
using test::TempDir;

std::string job_file(const std::string& config) {
  return crlf("@CONFIG\n" + config + "@TOP\n#\n");
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ConvertErrors, AFailedRunLeavesEarlierOutputsAsTheyWere) {
  std::string thousand_headings;
  for (int i = 0; i < 1000; ++i) thousand_headings += "#\r\n";
  struct Case {
    const char* what;
    std::string config, document;
    int status;
    std::string error_line;  // as the console shows it (UTF-8)
    int reason = 0;          // the host's reason on the line after it, when it has one
  };
  const std::vector<Case> cases = {
      {"the thousandth heading", "DOC=doc.txt\nKMX=out.kmx\nSRC=out.src\n", thousand_headings, 3,
       "ERR:Else カードが1000枚を越えました\n"},
      {"a source card file in a missing folder", "DOC=doc.txt\nKMX=out.kmx\nSRC=no/out.src\n",
       "#a\r\n", 4, "ERR:FileOpen NO/OUT.SRC\n", ENOENT},
      {"a card file in a missing folder", "DOC=doc.txt\nKMX=no/out.kmx\nSRC=out.src\n", "#a\r\n",
       4, "ERR:FileOpen NO/OUT.KMX\n", ENOENT},
      // The heading scan's progress mark is ended before the error line.
      {"no card file named", "DOC=doc.txt\n", "#a\r\n", 4, ".\nERR:FileOpen (no KMX= in the job)\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    test::write_file(dir / "job.txt", job_file(c.config));
    test::write_file(dir / "doc.txt", c.document);
    test::write_file(dir / "OUT.KMX", "earlier card file\r\n");
    test::write_file(dir / "OUT.SRC", "earlier source card file\r\n");
    const auto r = run_rivuvu({"job.txt"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_TRUE(c.reason ? test::ends_with_error_and_reason(r.err, c.error_line, c.reason)
                         : ends_with(r.err, c.error_line))
        << c.what << "\n"
        << r.err;
    EXPECT_EQ(test::read_file(dir / "OUT.KMX"), "earlier card file\r\n") << c.what;
    EXPECT_EQ(test::read_file(dir / "OUT.SRC"), "earlier source card file\r\n") << c.what;
    EXPECT_EQ(test::list_dir(dir.path()),
              (std::vector<std::string>{"OUT.KMX", "OUT.SRC", "doc.txt", "job.txt"}))
        << c.what;
  }
}

// POSIX only: a link to a device and a FIFO; the Windows twin reads a
// folder and the NUL device (tests/windows/windows_host_test.cpp).
#ifndef _WIN32
TEST(ConvertErrors, ADocumentThatCannotBeReadIsAFileOpenError) {
  TempDir dir;
  ::mkdir((dir / "folder").c_str(), 0755);
  // A device never ends and a FIFO without a writer blocks: neither is read.
  ::symlink("/dev/zero", (dir / "zero.txt").c_str());
  ::mkfifo((dir / "fifo.txt").c_str(), 0644);
  const std::string start = std::filesystem::canonical(dir.path()).string();
  const std::vector<std::string> names = {"fifo.txt", "folder", "zero.txt"};
  struct Case {
    std::string doc, path;
    std::string note;  // the lines after the error line
  };
  // A missing document is named with the folders it was looked for in.
  const std::string missing = "     (" + std::string(std::strerror(ENOENT)) + ")\n     (探したフォルダ: " + start + "/)\n";
  for (const auto& c : std::vector<Case>{{"missing.txt", "MISSING.TXT", missing},
                                         {"folder", start + "/FOLDER", "     (" + std::string(std::strerror(EISDIR)) + ")\n"},
                                         {"zero.txt", start + "/ZERO.TXT", "     (not a regular file)\n"},
                                         {"fifo.txt", start + "/FIFO.TXT", "     (not a regular file)\n"}}) {
    test::write_file(dir / "job.txt", job_file("DOC=" + c.doc + "\nKMX=out.kmx\n"));
    const auto r = run_rivuvu({"job.txt"}, {.cwd = dir.path(), .timeout_seconds = 10});
    EXPECT_EQ(r.status, 4) << c.doc;
    EXPECT_TRUE(ends_with(r.err, "ERR:FileOpen " + c.path + "\n" + c.note)) << r.err;
    EXPECT_EQ(test::list_dir(dir.path()),
              (std::vector<std::string>{"fifo.txt", "folder", "job.txt", "zero.txt"}));
  }
}
#endif

TEST(ConvertErrors, AnAbsoluteDocumentNameIsTakenAsItStands) {
  TempDir docs, start;
  test::write_file(docs / "manual.txt", crlf("#top\ntext\n"));
  const std::string absolute = std::filesystem::canonical(docs.path()).string() + "/manual.txt";
  // With a document folder set, neither it nor the start folder may go in
  // front of the name.
  const std::string binary = test::copy_binary_to(start.path());
  test::write_file(start / "rivuvu.DEF", crlf("DOCDIR=" + start.path() + "/\n"));
#ifdef _WIN32
  // The name has its drive already; without it, it is rooted on the drive
  // that is current.
  const std::string other_form = absolute.substr(2);
#else
  const std::string other_form = "C:" + absolute;
#endif
  for (const std::string& doc : {absolute, other_form}) {
    test::write_file(start / "job.txt", job_file("DOC=" + doc + "\nKMX=out.kmx\n"));
    const auto r = run_rivuvu({"job.txt"}, {.cwd = start.path(), .binary = binary});
    ASSERT_EQ(r.status, 0) << doc << "\n" << r.err;
    EXPECT_EQ(test::read_file(start / "out.kmx"), crlf("#Filename:MANUAL.TXT\n\n^CS000\n\n#top\ntext\n^CE\n"))
        << doc;
  }
}

// The outputs too, whatever folders the settings put in front of names and
// whatever work folder a job moves into.
TEST(ConvertErrors, AbsoluteOutputNamesAreTakenAsTheyStand) {
  TempDir cards, start, work;
  const std::string folder = std::filesystem::canonical(cards.path()).string() + test::kSep;
  const std::string binary = test::copy_binary_to(start.path());
  test::write_file(start / "rivuvu.DEF", crlf("TMP=" + work.path() + test::kSep + "\nKMXDIR=" + start.path() +
                                              test::kSep + "\nCONTINUE=0\n"));
  test::write_file(start / "doc.txt", crlf("#top\ntext\n"));
  test::write_file(start / "job.txt", job_file("DOC=doc.txt\nKMX=" + folder + "out.kmx\nSRC=" + folder + "out.src\n") +
                                          crlf("@NEXT\n@CAT\nCAT=" + folder + "out.kmx>" + folder + "all.kmx\n"));
  const auto r = run_rivuvu({"job.txt"}, {.cwd = start.path(), .binary = binary});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::read_file(cards / "out.kmx"), crlf("#Filename:DOC.TXT\n\n^CS000\n\n#top\ntext\n^CE\n"));
  EXPECT_TRUE(test::file_exists(cards / "out.src"));
  EXPECT_NE(test::read_file(cards / "all.kmx").find("#top"), std::string::npos);
  EXPECT_EQ(test::list_dir(work.path()), std::vector<std::string>{});
}

// True when the bytes are whole Shift-JIS characters: every lead byte has a
// second byte of the right range after it.
bool whole_shift_jis(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))) continue;
    if (++i == text.size()) return false;
    const auto second = static_cast<unsigned char>(text[i]);
    if (second < 0x40 || second == 0x7F || second > 0xFC) return false;
  }
  return true;
}

// Every line of a card file, without its CR LF.
std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t crlf_at; (crlf_at = file.find("\r\n", start)) != std::string::npos;
       start = crlf_at + 2)
    lines.push_back(file.substr(start, crlf_at - start));
  EXPECT_EQ(start, file.size()) << "the file ends with CR LF";
  return lines;
}

TEST(ConvertErrors, DocumentsOfOddBytesConvert) {
  const std::string lead = "\x81";
  const std::string odd = "#top\r\n" + std::string("zero\0byte\r\n", 11) +
                          std::string(100000, 'x') + "\r\n" + std::string(5000, '\t') + "t\r\n" +
                          "a" + lead + "\r\n" + "\xff\x80\xa0\xfd\r\n" + std::string(1022, 'y') +
                          sj("漢") + "\r\n" + "last" + lead;
  const std::string stopped = "before\r\n\x1a" "after\r\n";
  for (const std::string& doc : {odd, stopped}) {
    TempDir dir;
    test::write_file(dir / "job.txt", job_file("DOC=doc.txt\nKMX=out.kmx\nTAB=8\n"));
    test::write_file(dir / "doc.txt", doc);
    const auto r = run_rivuvu({"job.txt"}, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(test::read_file(dir / "out.kmx"));
    ASSERT_GE(lines.size(), 5u);
    for (const auto& line : lines) EXPECT_LE(line.size(), 79u);
    EXPECT_EQ(lines.back(), "^CE");
  }
}

TEST(ConvertErrors, LongLinesAroundTheReadBoundaryKeepEveryCharacterWhole) {
  // A read takes at most 1023 bytes of a line: lines of double-byte
  // characters, with and without an ASCII byte in front, put a character
  // across that boundary or just beside it.
  const std::string kanji = sj("漢");
  for (size_t length = 1022; length <= 1026; ++length) {
    for (bool ascii_first : {false, true}) {
      std::string line = ascii_first ? "a" : "";
      while (line.size() + kanji.size() <= length) line += kanji;
      if (line.size() < length) line += "z";
      SCOPED_TRACE(std::to_string(length) + (ascii_first ? " with an ASCII byte first" : ""));
      TempDir dir;
      test::write_file(dir / "job.txt", job_file("DOC=doc.txt\nKMX=out.kmx\n"));
      test::write_file(dir / "doc.txt", "#top\r\n" + line + "\r\n#next\r\n");
      const auto r = run_rivuvu({"job.txt"}, {.cwd = dir.path()});
      ASSERT_EQ(r.status, 0) << r.err;
      const auto lines = lines_of(test::read_file(dir / "out.kmx"));
      std::string text;
      bool in_line = false;
      for (const std::string& card_line : lines) {
        EXPECT_TRUE(whole_shift_jis(card_line)) << card_line;
        if (card_line == "#top") in_line = true;
        else if (card_line.starts_with("^")) in_line = false;
        else if (in_line) text += card_line;
      }
      EXPECT_EQ(text, line) << "every byte of the line is kept, in order";
    }
  }
}

}  // namespace
}  // namespace rivuvu
