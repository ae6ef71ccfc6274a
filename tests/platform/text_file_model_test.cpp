// The reader against a plain model of its reads, on files large enough to
// cross the reader's internal blocks, with every kind of byte that needs
// handling: CR, LF, zero bytes, Ctrl-Z and other control bytes.
#include <gtest/gtest.h>

#include <random>

#include "models/line_reading_model.h"
#include "platform/text_file.h"
#include "support.h"

namespace rivuvu::platform {
namespace {

using test::TempDir;

using model::model_reads;

std::vector<std::string> reader_reads(const std::string& path, size_t size, bool views, bool whole, bool zeros) {
  TextReader r;
  EXPECT_TRUE(r.open(path));
  if (whole) r.keep_characters_whole();
  if (zeros) r.replace_zero_bytes();
  std::vector<std::string> reads;
  if (views) {
    std::string_view v;
    while (r.read_view(v, size)) reads.emplace_back(v);
  } else {
    std::string line;
    while (r.read_line(line, size)) reads.push_back(line);
  }
  return reads;
}

void expect_reads_match_model(const std::string& bytes, const char* what) {
  TempDir dir;
  test::write_file(dir / "f", bytes);
  for (size_t size : {kLineBuffer, kShortLineBuffer}) {
    for (bool whole : {false, true}) {
      for (bool zeros : {false, true}) {
        const auto model = model_reads(bytes, size, whole, zeros);
        const std::string how = std::string(what) + " size " + std::to_string(size) + (whole ? " whole" : "") +
                                (zeros ? " zeros as substitutes" : "");
        EXPECT_EQ(reader_reads(dir / "f", size, false, whole, zeros), model) << how;
        EXPECT_EQ(reader_reads(dir / "f", size, true, whole, zeros), model) << how;
      }
    }
  }
}

TEST(TextReaderModel, LinesAtTheEdgesOfTheReadersBlocks) {
  // 64-byte CR LF lines: some line ends exactly where a block of any
  // power-of-two size ends. With two bytes in front, a CR ends the block and
  // its LF begins the next.
  std::string exact;
  for (int i = 0; i < 20000; ++i) exact += std::string(62, 'a' + i % 26) + "\r\n";
  expect_reads_match_model(exact, "lines ending at block ends");
  expect_reads_match_model("a\n" + exact, "CR LF split between blocks");
  // Zero bytes where a read ends: as 〓 they take two bytes, one more than
  // they had.
  std::string zeros;
  for (size_t before : {1021u, 1022u, 510u, 509u})
    zeros += std::string(before, 'a') + std::string(3, '\0') + "\x81\r\n" + std::string(2000, '\0') + "\n";
  expect_reads_match_model(zeros, "zero bytes at the ends of reads");
}

TEST(TextReaderModel, RandomBytesAcrossBlocks) {
  std::mt19937 rng(20261220);
  const char specials[] = {'\r', '\n', '\0', '\t', '\x1b', '\x01', '\x7f', '\x81', '\xfc'};
  for (int round = 0; round < 6; ++round) {
    std::string bytes;
    while (bytes.size() < 700000) {
      size_t len = rng() % (round % 2 ? 1600 : 120);
      for (size_t i = 0; i < len; ++i)
        bytes.push_back(rng() % 16 == 0 ? specials[rng() % std::size(specials)]
                                        : static_cast<char>(' ' + rng() % 90));
      bytes += rng() % 3 ? "\r\n" : "\n";
    }
    if (round == 5) bytes.insert(500000, 1, '\x1a');
    expect_reads_match_model(bytes, "random");
  }
}

TEST(TextWriter, AppendsAFileAsItIs) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 100000; ++i) big += "line " + std::to_string(i) + "\r\n";
  test::write_file(dir / "part", big);
  for (auto mode : {TextWriter::Mode::Replace, TextWriter::Mode::Append}) {
    test::write_file(dir / "out", "");
    TextWriter w;
    ASSERT_TRUE(w.open(dir / "out", mode));
    w.write("head\n");
    EXPECT_TRUE(w.append_file_bytes(dir / "part"));
    EXPECT_FALSE(w.append_file_bytes(dir / "missing"));
    EXPECT_FALSE(w.append_file_bytes(dir.path()));
    w.write("tail\n");
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(test::read_file(dir / "out"), "head\r\n" + big + "tail\r\n");
  }
}

}  // namespace
}  // namespace rivuvu::platform
