#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "support.h"

namespace rivuvu::platform {
namespace {

using test::TempDir;

std::vector<std::string> reads_of(const std::string& bytes, size_t size) {
  TempDir dir;
  test::write_file(dir / "f.txt", bytes);
  TextReader r;
  EXPECT_TRUE(r.open(dir / "f.txt"));
  std::vector<std::string> lines;
  std::string line;
  while (r.read_line(line, size)) lines.push_back(line);
  return lines;
}

TEST(TextReader, ReadsLikeFgetsOnADosFile) {
  struct Case {
    const char* what;
    std::string bytes;
    size_t size;
    std::vector<std::string> reads;
  };
  const std::vector<Case> cases = {
      {"CR LF lines", "ab\r\ncd\r\n", 1024, {"ab\n", "cd\n"}},
      {"LF-only lines read the same", "ab\ncd\n", 1024, {"ab\n", "cd\n"}},
      {"no final line feed", "ab\r\ncd", 1024, {"ab\n", "cd"}},
      {"stray CRs are dropped", "a\rb\r\r\n", 1024, {"ab\n"}},
      {"Ctrl-Z ends the file", "ab\r\ncd\x1a" "ef\r\n", 1024, {"ab\n", "cd"}},
      {"Ctrl-Z at a line start", "ab\r\n\x1a" "cd\r\n", 1024, {"ab\n"}},
      {"a zero byte ends the text, the read stays one line",
       std::string("ab\0cd\r\nef\r\n", 11), 1024, {"ab", "ef\n"}},
      {"1022 bytes and LF fit one read", std::string(1022, 'x') + "\r\n", 1024,
       {std::string(1022, 'x') + "\n"}},
      {"1023 bytes and LF take two reads", std::string(1023, 'x') + "\r\n", 1024,
       {std::string(1023, 'x'), "\n"}},
      {"CRs do not count toward the size", std::string(1022, 'x') + "\r\r\r\n", 1024,
       {std::string(1022, 'x') + "\n"}},
      {"1200 bytes at size 512", std::string(1200, 'y') + "\n", 512,
       {std::string(511, 'y'), std::string(511, 'y'), std::string(178, 'y') + "\n"}},
      {"empty file", "", 1024, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(reads_of(c.bytes, c.size), c.reads) << c.what;
}

// Lines of every kind that a read treats apart, around the lengths where a
// read of 512 or 1024 bytes ends, over several of the reader's blocks.
std::string mixed_lines(std::mt19937& random) {
  const std::vector<std::string> ends = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\r\r\n", ""};
  const std::vector<std::string> oddities = {std::string(1, '\0'), "\t", "\x01", "\r", "\x1b"};
  std::string file;
  while (file.size() < 700'000) {
    const size_t length = random() % 3 == 0 ? 1020 - 510 * (random() % 2) + random() % 6 : random() % 90;
    std::string line(length, "ab \x83\x5e"[random() % 5]);
    if (random() % 6 == 0) line.insert(random() % (line.size() + 1), oddities[random() % oddities.size()]);
    file += line + ends[random() % ends.size()];
  }
  file += "\x1a" "after the end\r\n";
  return file;
}

// Each line of a run of plain lines is the read that read_view gives there.
TEST(TextReader, PlainLinesAreTheReadsTheyStandFor) {
  std::mt19937 random(7);
  TempDir dir;
  test::write_file(dir / "f.txt", mixed_lines(random));
  for (const size_t size : {kShortLineBuffer, kLineBuffer}) {
    const std::vector<std::string> reads = reads_of(test::read_file(dir / "f.txt"), size);
    std::vector<std::string> taken;
    size_t runs = 0;
    TextReader r;
    ASSERT_TRUE(r.open(dir / "f.txt"));
    for (;;) {
      std::string_view run;
      size_t lines = 0;
      if (random() % 4 != 0 && r.take_plain_lines(run, lines, size)) {
        ++runs;
        for (size_t end; (end = run.find("\r\n")) != std::string_view::npos; run.remove_prefix(end + 2)) {
          taken.push_back(std::string(run.substr(0, end)) + "\n");
          --lines;
        }
        EXPECT_TRUE(run.empty());
        EXPECT_EQ(lines, 0u);
        continue;
      }
      std::string_view read;
      if (!r.read_view(read, size)) break;
      taken.emplace_back(read);
    }
    EXPECT_GT(runs, 100u);
    EXPECT_EQ(taken, reads) << "reads of " << size;
  }
}

TEST(TextReader, RefusesMissingFilesAndFolders) {
  TempDir dir;
  TextReader r;
  EXPECT_FALSE(r.open(dir / "missing.txt"));
  EXPECT_FALSE(r.open(dir.path()));
}

TEST(TextReader, SeeksBackToARecordedPosition) {
  TempDir dir;
  test::write_file(dir / "f.txt", "one\r\ntwo\r\nthree\r\n");
  TextReader r;
  ASSERT_TRUE(r.open(dir / "f.txt"));
  std::string line;
  ASSERT_TRUE(r.read_line(line, kLineBuffer));
  uint64_t after_first = r.position();
  EXPECT_EQ(after_first, 5u);
  ASSERT_TRUE(r.read_line(line, kLineBuffer));
  TextReader again;
  ASSERT_TRUE(again.open(dir / "f.txt"));
  ASSERT_TRUE(again.seek(after_first));
  ASSERT_TRUE(again.read_line(line, kLineBuffer));
  EXPECT_EQ(line, "two\n");
}

TEST(TextWriter, WritesCrLfAndReplacesOnlyOnCommit) {
  TempDir dir;
  const std::string target = dir / "out.kmx";
  test::write_file(target, "earlier");
  {
    TextWriter w;
    ASSERT_TRUE(w.open(target));
    w.write("a\nb\n");
    // Not committed: the earlier file stays and no temporary file is left.
  }
  EXPECT_EQ(test::read_file(target), "earlier");
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"out.kmx"});

  TextWriter w;
  ASSERT_TRUE(w.open(target));
  w.write("a\nb\n");
  w.write(std::string(100000, 'z'));
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(test::read_file(target), "a\r\nb\r\n" + std::string(100000, 'z'));
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"out.kmx"});
}

// Files past the size from which their bytes are handed to the host while
// they are written: the bytes stay exact, also when the writer is dropped
// or the file is large only once a whole file's bytes are appended.
TEST(TextWriter, LargeFilesStayExact) {
  TempDir dir;
  const std::string line = std::string(77, 'k') + "\n";
  // Just past the size from which space is set aside a stride ahead, so
  // that most of a stride would be left over if it were not given back.
  const size_t lines = (WriteBack::kStride + WriteBack::kStride / 16) / line.size();
  std::string expected;
  expected.reserve(lines * (line.size() + 1));
  for (size_t i = 0; i < lines; ++i) expected += std::string(77, 'k') + "\r\n";

  TextWriter big;
  ASSERT_TRUE(big.open(dir / "big.kmx"));
  const std::string padded = line + std::string(kLineSlack, '\n');
  for (size_t i = 0; i < lines; ++i) big.write_short_line(std::string_view(padded).substr(0, 77));
  ASSERT_TRUE(big.commit());
  EXPECT_EQ(test::read_file(dir / "big.kmx"), expected);
#ifndef _WIN32  // Windows sets no space aside
  // Space set aside ahead of the writes is given back at the end.
  struct stat st;
  ASSERT_EQ(::stat((dir / "big.kmx").c_str(), &st), 0);
  EXPECT_LT(static_cast<int64_t>(st.st_blocks) * 512, st.st_size + WriteBack::kStride / 2);
#endif

  {
    TextWriter dropped;
    ASSERT_TRUE(dropped.open(dir / "big.kmx"));
    for (size_t i = 0; i < lines; ++i) dropped.write(line);
  }
  EXPECT_EQ(test::read_file(dir / "big.kmx"), expected);
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"big.kmx"});

  TextWriter copy;
  ASSERT_TRUE(copy.open(dir / "copy.kmx"));
  ASSERT_TRUE(copy.append_file_bytes(dir / "big.kmx"));
  for (size_t i = 0; i < lines; ++i) copy.write(line);
  ASSERT_TRUE(copy.commit());
  EXPECT_EQ(test::read_file(dir / "copy.kmx"), expected + expected);
}

TEST(TextWriter, AppendsAndRefusesFoldersAndMissingFolders) {
  TempDir dir;
  test::write_file(dir / "log", "x\r\n");
  TextWriter w;
  ASSERT_TRUE(w.open(dir / "log", TextWriter::Mode::Append));
  w.write("y\n");
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(test::read_file(dir / "log"), "x\r\ny\r\n");

  TextWriter bad;
  EXPECT_FALSE(bad.open(dir.path()));
  EXPECT_FALSE(bad.open(dir / "no/such/folder/file"));
}

}  // namespace
}  // namespace rivuvu::platform
