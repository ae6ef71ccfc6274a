#include "convert/card_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>  // RLIMIT_FSIZE
#endif

#include <cstdint>
#include <random>

#include "base/fatal.h"
#include "card/card_format.h"
#include "convert/heading_scan.h"
#include "platform/encoding.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::sj;
using test::TempDir;

constexpr size_t kRead = platform::kLineBuffer - 1;
constexpr size_t kMaxText = 79;

// A job converting doc.txt of a fresh folder into out.kmx there.
struct Conversion {
  TempDir dir;
  platform::MemoryConsole console;
  Run run;
  ScannedDocument scan;

  explicit Conversion(const std::string& document) {
    test::write_file(dir / "doc.txt", document);
    run.console = &console;
    run.job.document_path = dir / "doc.txt";
    run.job.card_path = dir / "out.kmx";
    run.job.patterns = {{sj("■"), 0}, {sj("●"), 1}, {sj("○"), 2}};
    run.job.cut_list = {"//"};
  }
  void convert() {
    scan = scan_headings(run, platform::TextCode::Cp932);
    write_cards(run, scan);
  }
};

std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = file.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(file.substr(start, at - start));
  EXPECT_EQ(start, file.size());
  return lines;
}

bool is_number(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A link line: blanks, "^LC", a number, a label, "^E"; returns the number.
std::optional<long> link_number(std::string_view line) {
  line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
  if (line.substr(0, 3) != "^LC" || line.size() < 5 || line.substr(line.size() - 2) != "^E")
    return std::nullopt;
  size_t digits = line.find_first_not_of("0123456789", 3);
  if (digits == 3) return std::nullopt;
  return std::stol(std::string(line.substr(3, digits - 3)));
}

bool ends_on_character_boundary(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i)
    if (platform::is_lead_byte(static_cast<unsigned char>(line[i])) && ++i == line.size())
      return false;
  return true;
}

struct Layout {
  std::vector<std::string> text;  // the text lines, in order
  int heading_cards = 0;          // cards opened by a start line and an empty line
};

// Takes the card markup out of a card file and checks its structure: start
// and end lines pair up, and every continuation block links forward to the
// card it opens and back to the one before.
Layout layout_of(const std::vector<std::string>& lines) {
  Layout l;
  EXPECT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "#Filename:doc.txt");
  EXPECT_EQ(lines[1], "");
  bool open = false;
  const std::string& forward = continued_label();
  const std::string& back = back_label();
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() && i + 1 < lines.size() && lines[i + 1].starts_with(" ^LC") &&
        lines[i + 1].find(forward) != std::string::npos) {
      EXPECT_TRUE(open);
      EXPECT_LE(i + 5, lines.size() - 1);
      const long next = *link_number(lines[i + 1]);
      EXPECT_EQ(lines[i + 2], "^CE");
      EXPECT_EQ(lines[i + 3], "");
      EXPECT_EQ(lines[i + 4], "^CS" + std::string(next < 100 ? next < 10 ? "00" : "0" : "") +
                                  std::to_string(next));
      EXPECT_EQ(link_number(lines[i + 5]), next - 1);
      EXPECT_NE(lines[i + 5].find(back), std::string::npos);
      i += 5;
    } else if (line.starts_with("^CS") && is_number(std::string_view(line).substr(3))) {
      EXPECT_FALSE(open);
      open = true;
      EXPECT_EQ(lines[i + 1], "");
      ++i;
      ++l.heading_cards;
    } else if (line == "^CE") {
      EXPECT_TRUE(open);
      open = false;
    } else if (link_number(line)) {
      EXPECT_TRUE(open);
    } else {
      EXPECT_TRUE(open);
      l.text.push_back(line);
    }
  }
  EXPECT_FALSE(open);
  return l;
}

// Random documents of the kinds the writer must keep apart: headings on
// three levels, cut-list lines, empty lines, lines of blanks, long lines and
// lines longer than one read. Double-byte characters never straddle the end
// of a read, so every piece can end on a character boundary.
class DocumentMaker {
 public:
  explicit DocumentMaker(unsigned seed) : random_(seed) {}

  std::vector<std::string> lines() {
    std::vector<std::string> out;
    const int count = pick(0, 120);
    for (int i = 0; i < count; ++i) out.push_back(line());
    return out;
  }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  std::string text(size_t length, std::string start = {}) {
    static const std::string ascii = "abcdefghijklmnopqrstuvwxyz0123456789 .,-";
    static const std::vector<std::string> wide = {sj("あ"), sj("表"), sj("ソ"), sj("漢"), sj("ー")};
    std::string t = std::move(start);
    while (t.size() < length) {
      if (pick(0, 3) == 0 && t.size() % kRead != kRead - 1)
        t += wide[static_cast<size_t>(pick(0, 4))];
      else
        t += ascii[static_cast<size_t>(pick(0, static_cast<int>(ascii.size()) - 1))];
    }
    return t;
  }
  std::string line() {
    switch (pick(0, 9)) {
      case 0:
      case 1: return "";
      case 2: return text(static_cast<size_t>(pick(0, 120)), sj(pick(0, 2) ? "●" : pick(0, 1) ? "○" : "■"));
      case 3: return text(static_cast<size_t>(pick(0, 30)), "//");
      case 4: return std::string(static_cast<size_t>(pick(1, 90)), ' ');
      case 5: return text(static_cast<size_t>(pick(76, 84)));
      case 6: return text(static_cast<size_t>(pick(1000, 2200)));
      default: return text(static_cast<size_t>(pick(1, 300)));
    }
  }

  std::mt19937 random_;
};

// The reads of a document's lines, as a line of up to kRead bytes each.
std::vector<std::string> reads_of(const std::vector<std::string>& lines, bool final_lf) {
  std::vector<std::string> reads;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = lines[i] + (final_lf || i + 1 < lines.size() ? "\n" : "");
    for (size_t at = 0; at < line.size(); at += kRead) reads.push_back(line.substr(at, kRead));
  }
  return reads;
}

TEST(CardWriter, TextLinesGiveBackTheDocument) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    DocumentMaker maker(seed);
    const std::vector<std::string> lines = maker.lines();
    const bool final_lf = maker.pick(0, 3) != 0;
    std::string document;
    for (size_t i = 0; i < lines.size(); ++i)
      document += lines[i] + (final_lf || i + 1 < lines.size() ? "\r\n" : "");
    Conversion c(document);
    const int16_t limits[] = {-1, 0, 1, 2, 999};
    c.run.job.empty_line_limit = limits[maker.pick(0, 4)];
    if (maker.pick(0, 1)) {
      const int first = maker.pick(0, 100);
      c.run.job.ranges[0] = {static_cast<uint32_t>(first), static_cast<uint32_t>(first + maker.pick(0, 40))};
      c.run.job.range_count = 1;
    }
    c.convert();

    // What the card file's text lines must hold: every read outside the
    // line ranges, less cut-list lines and empty lines past the limit.
    std::vector<std::string> expected;
    int64_t empty_run = 0;
    const auto reads = reads_of(lines, final_lf);
    for (size_t n = 0; n < reads.size(); ++n) {
      if (c.run.job.passes_over(static_cast<uint32_t>(n + 1))) continue;
      std::string t = reads[n];
      if (!t.empty() && t.back() == '\n') t.pop_back();
      if (t.empty()) {
        if (empty_run++ >= c.run.job.empty_line_limit) continue;
      } else {
        empty_run = 0;
        if (t.starts_with("//")) continue;
      }
      expected.push_back(t);
    }

    const Layout layout = layout_of(lines_of(test::read_file(c.dir / "out.kmx")));
    EXPECT_EQ(layout.heading_cards, std::max<int>(1, static_cast<int>(c.scan.cards.size())));
    size_t next = 0;
    for (const auto& line : layout.text) {
      EXPECT_LE(line.size(), kMaxText);
      EXPECT_TRUE(ends_on_character_boundary(line)) << line;
    }
    for (const auto& want : expected) {
      std::string joined;
      do {
        ASSERT_LT(next, layout.text.size()) << "the card file ends early";
        joined += layout.text[next++];
      } while (joined.size() < want.size());
      ASSERT_EQ(joined, want);
    }
    EXPECT_EQ(next, layout.text.size()) << "text lines the document does not hold";
  }
}

// POSIX only: a limit on the size of a file has no Windows counterpart; the
// Windows twin fills a small drive (tests/windows/full_disk_windows_test.cpp).
#ifndef _WIN32
TEST(CardWriter, AFailedWriteIsAFileOpenErrorAndLeavesTheEarlierCardFile) {
  std::string document;
  for (int i = 0; i < 3000; ++i) document += std::string(70, 'x') + "\r\n";
  Conversion c(document);
  test::write_file(c.dir / "out.kmx", "earlier\r\n");
  c.scan = scan_headings(c.run, platform::TextCode::Cp932);
  // A file size limit makes the host refuse the writes, as a full disk does.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::optional<FatalError> error = test::fatal_error_of([&] { write_cards(c.run, c.scan); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ErrorKind::FileOpen);
  EXPECT_EQ(error->detail(), c.dir / "out.kmx");
  EXPECT_EQ(test::read_file(c.dir / "out.kmx"), "earlier\r\n");
  EXPECT_EQ(test::list_dir(c.dir.path()), (std::vector<std::string>{"doc.txt", "out.kmx"}));
}
#endif

// Documents whose cards carry much from one read to the next: titles that
// repeat (also the top card's), headings longer than a text line or than a
// read, tabs, runs of empty lines, cut-list lines, zero bytes, link codes,
// cards long enough to be split into pages.
std::string document_of_repeats(std::mt19937& random) {
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  static const std::vector<std::string> marks = {sj("■"), sj("●"), sj("○")};
  std::string document;
  const int lines = pick(0, 400);
  const bool top_repeats = pick(0, 2) == 0;
  const char* end = pick(0, 3) == 0 ? "\n" : "\r\n";
  for (int i = 0; i < lines; ++i) {
    std::string line;
    switch (pick(0, 12)) {
      case 0:
        line = top_repeats && pick(0, 1) ? sj("■表題") : marks[pick(0, 2)] + std::string(1, "abc"[pick(0, 2)]);
        break;
      case 1: line = marks[pick(0, 2)] + std::string(static_cast<size_t>(pick(70, 1100)), 'h'); break;
      case 2: line = marks[pick(0, 2)] + "\t" + std::string(1, "ab"[pick(0, 1)]) + "\tx"; break;
      case 3:
      case 4: line = ""; break;
      case 5: line = "//cut"; break;
      case 6: line = std::string("zero") + '\0' + "byte"; break;
      case 7: line = "see ^LC00" + std::to_string(pick(0, 9)) + sj("参照") + "^E here"; break;
      case 8: line = std::string(static_cast<size_t>(pick(1, 3000)), 'w'); break;
      case 9: line = "\tt\tab\t" + sj("漢字"); break;
      default: line = std::string(static_cast<size_t>(pick(1, 200)), 'p') + sj("あ"); break;
    }
    document += line + end;
  }
  if (top_repeats) document = sj("■表題") + end + document;
  return document;
}

TEST(CardWriter, PiecesCopiedApartWriteWhatOneCopyWrites) {
  std::mt19937 random(24);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string document = document_of_repeats(random);
    struct Written {
      std::string cards, source, marks;
      size_t pieces;
    };
    const auto convert = [&](const PieceSizes& sizes) {
      Conversion c(document);
      c.run.job.source_path = c.dir / "out.src";
      c.run.job.empty_line_limit = static_cast<int16_t>(round % 3);
      if (round % 4 == 1) {
        c.run.job.ranges[0] = {5, 30};
        c.run.job.range_count = 1;
      }
      c.scan = scan_headings(c.run, platform::TextCode::Cp932, sizes);
      write_cards(c.run, c.scan);
      // The warnings name the folder, which is new each time.
      std::string marks = c.console.err_text;
      const std::string folder = c.dir.path();
      for (size_t at; (at = marks.find(folder)) != std::string::npos;) marks.replace(at, folder.size(), "DIR");
      return Written{test::read_file(c.dir / "out.kmx"), test::read_file(c.dir / "out.src"), marks,
                     c.scan.pieces.size()};
    };
    const Written whole = convert({UINT64_MAX, UINT64_MAX});
    EXPECT_EQ(whole.pieces, 1u);
    for (const PieceSizes sizes : {PieceSizes{1, 1}, PieceSizes{1, 4096}, PieceSizes{700, 1500}}) {
      const Written pieces = convert(sizes);
      ASSERT_EQ(pieces.cards, whole.cards);
      ASSERT_EQ(pieces.source, whole.source);
      ASSERT_EQ(pieces.marks, whole.marks);
      if (sizes.most == 1 && document.size() > 2) {
        EXPECT_GT(pieces.pieces, 1u);
      }
    }
  }
}

// A heading longer than a text line counts one more byte on the page that
// its card's menu then closes, however the pieces fall: the text before it
// is made to end each byte short of the page's limit in turn, around the
// length of its last line (117 bytes, wrapped) that leaves the page one
// byte short of the limit after the menu's link.
TEST(CardWriter, PiecesCountAWrappedHeadingOnTheMenuItCloses) {
  const std::string heading = sj("●") + std::string(100, 'h');
  for (size_t extra = 100; extra <= 135; ++extra) {
    SCOPED_TRACE("extra " + std::to_string(extra));
    std::string document = sj("■top") + "\r\n";
    for (size_t i = 0; i < (card::kPageByteLimit - 200) / 61; ++i) document += std::string(60, 'x') + "\r\n";
    document += std::string(extra, 'y') + "\r\n" + heading + "\r\ntext\r\n";
    const auto convert = [&](const PieceSizes& sizes) {
      Conversion c(document);
      c.scan = scan_headings(c.run, platform::TextCode::Cp932, sizes);
      write_cards(c.run, c.scan);
      return test::read_file(c.dir / "out.kmx");
    };
    ASSERT_EQ(convert({1, 1}), convert({UINT64_MAX, UINT64_MAX}));
  }
}

TEST(CardWriter, MarksEveryHundredLines) {
  std::string lines;
  for (int i = 0; i < 250; ++i) lines += "line\n";
  Conversion c(lines);
  c.convert();
  EXPECT_EQ(c.console.err_text, "...ooo\n");
  EXPECT_EQ(c.console.out_text, "\r");
}

}  // namespace
}  // namespace rivuvu
