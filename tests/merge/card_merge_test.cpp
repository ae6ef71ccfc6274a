// The merge of card files, called directly: whole outputs compared byte for
// byte, renumbering and its limits, codes cut by the 511-byte reads, system
// markers, lines taken a block at a time against their reads, and what a
// failing merge leaves behind.
#include "merge/card_merge.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <random>

#include "base/fatal.h"
#include "card/link_line_cases.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::sj;
using test::TempDir;

const std::string kFixtures = std::string(RIVUVU_FIXTURES) + "/merge/";
const std::string kWaitErasure = "\b\b\b\b\b\b\b       \b\b\b\b\b\b\b";

// The file-list card for the given lines of links.
std::string file_list(const std::vector<std::string>& lines) {
  std::string text =
      "#Filename:FILES.$$$\n^CS000\n\n\n   FileList       System Jamp\n"
      "  --------------+------------------------------\n";
  for (const auto& line : lines) text += line + "\n";
  return text + "^CE\n";
}

// One input's link in the file-list card.
std::string entry(int card, const std::string& name) {
  char text[64];
  std::snprintf(text, sizeof text, "   ^LC%03d%-12s^E", card, name.c_str());
  return text;
}

// Card start and end lines for cards first to last.
std::string cards(int first, int last) {
  std::string text;
  char line[32];
  for (int n = first; n <= last; ++n) {
    std::snprintf(line, sizeof line, "^CS%03d\n^CE\n", n);
    text += line;
  }
  return text;
}

struct Input {
  std::string name;
  std::optional<std::string> text;  // nothing: the file does not exist
};

// A merge in a temporary folder that is also the work directory.
class Merge {
 public:
  Merge() {
    run_.console = &console_;
    run_.settings.work_dir = dir_.path() + "/";
    run_.start_dir = dir_.path();
  }

  // Writes the inputs (LF as CR LF) and merges them into OUT.KMX.
  void merge(const std::vector<Input>& inputs) {
    std::vector<std::string> names;
    for (const auto& input : inputs) {
      if (input.text) test::write_file(dir_ / input.name, crlf(*input.text));
      names.push_back(input.name);
    }
    merge_files(names);
  }

  // Merges files of the folder into OUT.KMX, or into another file of it.
  void merge_files(const std::vector<std::string>& names, const std::string& output_name = "OUT.KMX") {
    std::vector<std::string> paths;
    for (const auto& name : names) paths.push_back(dir_ / name);
    merge_card_files(run_, dir_ / output_name, paths);
  }

  void set_work_dir(const std::string& dir) { run_.settings.work_dir = dir; }

  std::string output() const { return dir_ / "OUT.KMX"; }
  std::string output_bytes() const { return test::read_file(output()); }
  const std::string& console() const { return console_.err_text; }
  std::vector<std::string> files() const { return test::list_dir(dir_.path()); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  platform::MemoryConsole console_;
  Run run_;
};

// The Else detail of a merge that fails, or nothing when it succeeds.
std::optional<std::string> failure_of(Merge& m, const std::vector<Input>& inputs) {
  const std::optional<FatalError> error = test::fatal_error_of([&] { m.merge(inputs); });
  if (!error) return std::nullopt;
  EXPECT_EQ(error->kind(), ErrorKind::Else);
  return error->detail();
}

// A card file with a bit of every kind of line that the merge or its
// reader treats apart: plain text with carets that are second bytes of
// characters (ー is 81 5B, ^ is 5E: "\x83\x5e" is ゾ), codes, system cards,
// lines around the lengths where a read of 511 bytes ends with codes
// across that end, lone carriage returns, line feeds alone, zero bytes,
// and now and then a Ctrl-Z or a last line without its line end.
std::string mixed_card_file(std::mt19937& random, size_t lines) {
  const std::vector<std::string> pieces = {"text ", "\x83\x5e", "\x83\x5e" "CS", "\x81\x5e" "LC", "^CE", "^E",
                                           "^LC007", "^LC12", "^P01", "^LP02", "^P", "^CS", "^LC-1", "^LP1st"};
  auto piece = [&] { return pieces[random() % pieces.size()]; };
  std::string file = "#Filename:MIXED.DOC\r\n\r\n^CS000\r\n";
  for (size_t l = 0; l < lines; ++l) {
    std::string line;
    switch (random() % 12) {
      case 0: {  // a long line with a code where a read ends
        const size_t length = std::vector<size_t>{509, 510, 511, 512, 1021, 1022, 1023, 1024}[random() % 8];
        line.assign(length, 'x');
        const std::string code = piece();
        const size_t at = std::min<size_t>(length - code.size(), 511 * (1 + random() % 2) - random() % 6);
        line.replace(at, code.size(), code);
        break;
      }
      case 1:
        line = "^CS" + std::to_string(100 + random() % 50) + ",SYSTEM\"Help\"";
        break;
      case 2:
        line = std::string(random() % 40, 'a') + "\r" + piece();  // a lone carriage return
        break;
      case 3:
        line = std::string("ab\0", 3) + piece();
        break;
      case 4:
        line = std::string(509 + random() % 4, 'y');
        break;
      default:
        for (int p = static_cast<int>(random() % 8); p > 0; --p) line += piece();
    }
    file += line + (random() % 9 == 0 ? "\n" : "\r\n");
  }
  if (random() % 5 == 0) file.insert(file.size() - random() % 200, "\x1a");
  if (random() % 3 == 0) file.resize(file.size() - 2);
  return file;
}

struct Outcome {
  std::string output;                // empty when the merge failed
  std::string console;               // with the folder's name as $DIR
  std::optional<std::string> error;  // the detail of a failed merge
};

// Merges the files, written byte for byte, in a folder of their own.
Outcome merge_outcome(const std::vector<Input>& inputs) {
  Merge m;
  std::vector<std::string> names;
  for (const Input& input : inputs) {
    if (input.text) test::write_file(m.dir() / input.name, *input.text);
    names.push_back(input.name);
  }
  Outcome outcome;
  if (const std::optional<FatalError> error = test::fatal_error_of([&] { m.merge_files(names); }))
    outcome.error = error->detail();
  else
    outcome.output = m.output_bytes();
  outcome.console = m.console();
  for (size_t at; (at = outcome.console.find(m.dir().path())) != std::string::npos;)
    outcome.console.replace(at, m.dir().path().size(), "$DIR");
  return outcome;
}

TEST(CardMerge, MergesTwoInputsWithSystemCardAndPopups) {
  Merge m;
  test::write_file(m.dir() / "A.KMX", test::read_file(kFixtures + "A.KMX"));
  test::write_file(m.dir() / "B.KMX", test::read_file(kFixtures + "B.KMX"));
  m.merge_files({"A.KMX", "B.KMX"});
  EXPECT_EQ(m.output_bytes(), test::read_file(kFixtures + "AB_MERGED.KMX"));
  EXPECT_EQ(m.console(), "[ " + m.output() + " ]\n+ A.KMX        : o\n+ B.KMX        : o\nwait..." +
                             kWaitErasure);
  // The head file and the work file are gone.
  EXPECT_EQ(m.files(), (std::vector<std::string>{"A.KMX", "B.KMX", "OUT.KMX"}));
}

// Not card files that check clean, on purpose: inputs (.in) and their
// merges (.out).
const std::string kLineFixtures = kFixtures + "lines/";

// Inputs with lines of every kind (long lines with codes where the reads
// end, a lone carriage return, a zero byte, a line feed alone, carets that
// are second bytes of characters, Ctrl-Z, no last line end), merged as
// the merge has always merged them: M1 and M2 hold the same system card,
// M3 another one, and NONE.KMX is not there.
TEST(CardMerge, GivesTheMergesOfLinesOfEveryKind) {
  struct Case {
    std::vector<std::string> names;
    const char* expected;
    std::string console;
  };
  const std::vector<Case> cases = {
      {{"M1", "M2"}, "M12", "+ M1.KMX       : o\n+ M2.KMX       : oo\n"},
      {{"M1", "NONE", "M3"},
       "M1X3",
       "+ M1.KMX       : o\n$DIR" + std::string(test::kSep) + "NONE.KMX is not found.\n+ M3.KMX       : oo\n"},
  };
  for (const Case& c : cases) {
    std::vector<Input> inputs;
    for (const std::string& name : c.names) {
      if (name == "NONE")
        inputs.push_back({name + ".KMX", std::nullopt});
      else
        inputs.push_back({name + ".KMX", test::read_file(kLineFixtures + name + ".in")});
    }
    const Outcome outcome = merge_outcome(inputs);
    EXPECT_EQ(outcome.output, test::read_file(kLineFixtures + c.expected + ".out")) << c.expected;
    EXPECT_EQ(outcome.console, "[ $DIR" + std::string(test::kSep) + "OUT.KMX ]\n" + c.console + "wait..." + kWaitErasure)
        << c.expected;
  }
}

TEST(CardMerge, RenumbersCardsAndPopupsAcrossInputs) {
  struct Case {
    const char* what;
    std::vector<Input> inputs;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"maxima carry over: the third input starts at 023",
       {{"I1.KMX", cards(0, 10)}, {"I2.KMX", cards(0, 3)}, {"I3.KMX", "^CS000\n^LC000^E\n"}},
       file_list({entry(1, "I1.KMX"), entry(12, "I2.KMX"), entry(23, "I3.KMX")}) + cards(1, 11) +
           cards(12, 15) + "^CS023\n^LC023^E\n"},
      {"card 998 is the highest a first input may hold",
       {{"I1.KMX", "^CS998\n"}},
       file_list({entry(1, "I1.KMX")}) + "^CS999\n"},
      {"popup 29 is the highest a first input may hold",
       {{"I1.KMX", "^P29 ^LP29\n"}},
       file_list({entry(1, "I1.KMX")}) + "^P29 ^LP29\n"},
      {"after popup 05 the next input starts at popup 06; a popup link takes two digits",
       {{"I1.KMX", "^P05 ^LP051st\n"}, {"I2.KMX", "^P23 ^LP051st\n"}},
       file_list({entry(1, "I1.KMX"), entry(2, "I2.KMX")}) + "^P05 ^LP051st\n^P29 ^LP111st\n"},
      {"an empty input gets its line and advances the card base",
       {{"I1.KMX", ""}, {"I2.KMX", "^CS000\n"}},
       file_list({entry(1, "I1.KMX"), entry(2, "I2.KMX")}) + "^CS002\n"},
      {"a missing input is passed over as if it were not named",
       {{"I1.KMX", cards(0, 1)}, {"I2.KMX", std::nullopt}, {"I3.KMX", "^CS000\n"}},
       file_list({entry(1, "I1.KMX"), entry(3, "I3.KMX")}) + cards(1, 2) + "^CS003\n"},
      {"no input at all", {}, file_list({})},
      {"no input that exists", {{"I1.KMX", std::nullopt}}, file_list({})},
      {"a name longer than the column is written whole",
       {{"LONGER-NAME.KMX", ""}},
       file_list({"   ^LC001LONGER-NAME.KMX^E"})},
  };
  for (const auto& c : cases) {
    Merge m;
    m.merge(c.inputs);
    EXPECT_EQ(m.output_bytes(), crlf(c.expected)) << c.what;
  }
}

TEST(CardMerge, ReportsMissingInputsAndCountsProgressOverTheWholeMerge) {
  Merge m;
  std::string lines150, lines60;
  for (int i = 0; i < 150; ++i) lines150 += "line\n";
  for (int i = 0; i < 60; ++i) lines60 += "line\n";
  m.merge({{"A.KMX", lines150}, {"GONE.KMX", std::nullopt}, {"B.KMX", lines60}});
  EXPECT_EQ(m.console(), "[ " + m.output() + " ]\n+ A.KMX        : oo\n" + (m.dir() / "GONE.KMX") +
                             " is not found.\n+ B.KMX        : oo\nwait..." + kWaitErasure);
}

TEST(CardMerge, RefusesNumbersBeyondTheLimitsAndKeepsTheEarlierOutput) {
  struct Case {
    const char* what;
    std::vector<Input> inputs;
    const char* detail;
  };
  const std::vector<Case> cases = {
      {"card 999 in the first input", {{"I1.KMX", "^CS999\n"}}, "カード総数オーバー"},
      {"popup 30 in the first input", {{"I1.KMX", "^P30\n"}}, "ポップアップ総数オーバー"},
      {"popup 24 after a popup base of 6",
       {{"I1.KMX", "^P05\n"}, {"I2.KMX", "^P24\n"}},
       "ポップアップ総数オーバー"},
      {"a link that would need four digits", {{"I1.KMX", "^LC999\n"}}, "カード総数オーバー"},
      {"a popup link that would need three digits",
       {{"I1.KMX", "^P00\n"}, {"I2.KMX", "^LP99\n"}},
       "ポップアップ総数オーバー"},
      {"an input whose top card would be 1000",
       {{"I1.KMX", "^CS998\n"}, {"I2.KMX", ""}},
       "カード総数オーバー"},
  };
  for (const auto& c : cases) {
    Merge m;
    test::write_file(m.output(), "earlier output");
    EXPECT_EQ(failure_of(m, c.inputs), sj(c.detail)) << c.what;
    EXPECT_EQ(m.output_bytes(), "earlier output") << c.what;
    std::vector<std::string> left;
    for (const auto& input : c.inputs) left.push_back(input.name);
    left.push_back("OUT.KMX");
    EXPECT_EQ(m.files(), left) << c.what << ": no temporary file stays";
  }
}

TEST(CardMerge, RenumbersCodesWhoseNumberIsShortAndLeavesCodesWithoutDigits) {
  struct Case {
    const char* what;
    std::string input, expected;
  };
  // The first input: card base 1, popup base 0.
  const std::vector<Case> cases = {
      {"a link with one digit keeps its label", "^LC1Help^E\n", "^LC002Help^E\n"},
      {"a popup code with one digit keeps its line feed", "^P5\n^LP5\n", "^P05\n^LP05\n"},
      {"a card start code cut short by the end of the file", "^CS01", "^CS002"},
      {"a sign counts toward the width", "^LC+05\n^LC-05\n", "^LC006\n^LC-04\n"},
      {"no digits: not a code", "^Press ^LCx ^CS\n^CS", "^Press ^LCx ^CS\n^CS"},
      {"a link to a card that no card start line carries", "^LC500\n", "^LC501\n"},
      {"codes inside text, several on a line", "a^CS000b^LC003c^P01d^LP02e\n",
       "a^CS001b^LC004c^P01d^LP02e\n"},
  };
  for (const auto& c : cases) {
    Merge m;
    m.merge({{"I1.KMX", c.input}});
    EXPECT_EQ(m.output_bytes(), crlf(file_list({entry(1, "I1.KMX")}) + c.expected)) << c.what;
  }
}

TEST(CardMerge, TheSharedLinkLines) {
  for (const test::LinkLineCase& c : test::kLinkLineCases) {
    Merge m;
    m.merge({{"I1.KMX", std::string(c.line) + "\n"}});
    EXPECT_EQ(m.output_bytes(), crlf(file_list({entry(1, "I1.KMX")}) + std::string(c.merged) + "\n")) << c.name;
  }
}

TEST(CardMerge, RenumbersCodesWhereverTheReadsOfALongLineEnd) {
  // Every code at every position around the end of the first 511-byte read:
  // card base 2 and popup base 1 for the second input.
  for (size_t pad = 500; pad <= 512; ++pad) {
    Merge m;
    const std::string x(pad, 'x');
    m.merge({{"I1.KMX", "^P00\n"}, {"I2.KMX", x + "^CS012^LC003^P04^LP04\n"}});
    EXPECT_EQ(m.output_bytes(), crlf(file_list({entry(1, "I1.KMX"), entry(2, "I2.KMX")}) +
                                     "^P00\n" + x + "^CS014^LC005^P05^LP05\n"))
        << pad << " bytes before the codes";
  }
  // A line of 4800 bytes of links: the reads end at every offset of a code.
  std::string links, shifted;
  for (int i = 0; i < 800; ++i) links += "^LC000", shifted += "^LC001";
  Merge m;
  m.merge({{"I1.KMX", links + "\n"}});
  EXPECT_EQ(m.output_bytes(), crlf(file_list({entry(1, "I1.KMX")}) + shifted + "\n"));
}

TEST(CardMerge, LinksSystemCardsAndRemovesTheirMarkers) {
  Merge m;
  const std::string long_name = "A system card name of 30 bytes";
  m.merge({{"I1.KMX", "^CS000,SYSTEM\"" + long_name + "\"\n^CS001,SYSTEM\n^CS002,SYSTEM\"Open\n" +
                          "^CS003 SYSTEM \"Kept\"\n^LC002 \"Not marked\"\n"}});
  EXPECT_EQ(m.output_bytes(),
            crlf(file_list({entry(1, "I1.KMX") + "   ^LC001" + long_name + "^E   ^LC003Open^E" +
                            "   ^LC004Kept^E"}) +
                 "^CS001\n^CS002\n^CS003\n^CS004 SYSTEM \"Kept\"\n^LC003 \"Not marked\"\n"));
}

// The reader drops every carriage return, so a file without them reads
// line for line as the file with them; but only lines with CR LF are taken
// a block at a time. The merge must not tell the two apart.
TEST(CardMerge, MergesLikeTheSameInputsWithoutCarriageReturns) {
  std::mt19937 random(24);
  auto without_carriage_returns = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  for (int round = 0; round < 8; ++round) {
    std::vector<Input> with, without;
    const int count = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
      const std::string name = "IN" + std::to_string(i) + ".KMX";
      // One input of several blocks of the reader in most rounds.
      const size_t lines = i == 1 ? 9000 : random() % 300;
      if (random() % 8 == 0) {
        with.push_back({name, std::nullopt});
        without.push_back({name, std::nullopt});
        continue;
      }
      const std::string file = mixed_card_file(random, lines);
      with.push_back({name, file});
      without.push_back({name, without_carriage_returns(file)});
    }
    const Outcome a = merge_outcome(with), b = merge_outcome(without);
    EXPECT_EQ(a.output, b.output) << "round " << round;
    EXPECT_EQ(a.console, b.console) << "round " << round;
    EXPECT_EQ(a.error, b.error) << "round " << round;
  }
}

// The error of a merge into `output_name`, expected to be FileOpen.
std::string file_open_failure(Merge& m, const std::string& output_name) {
  const std::optional<FatalError> error = test::fatal_error_of([&] { m.merge_files({}, output_name); });
  if (!error) {
    ADD_FAILURE() << "the merge succeeded";
    return {};
  }
  EXPECT_EQ(error->kind(), ErrorKind::FileOpen);
  return error->detail();
}

TEST(CardMerge, FailsWithThePathOfAFileItCannotWrite) {
  Merge m;
  m.set_work_dir(m.dir() / "missing/");
  EXPECT_EQ(file_open_failure(m, "OUT.KMX"), m.dir() / "missing/HEAD.$$$");
  EXPECT_TRUE(m.files().empty());

  Merge folder;
  ASSERT_EQ(::mkdir((folder.dir() / "FOLDER").c_str(), 0755), 0);
  EXPECT_EQ(file_open_failure(folder, "FOLDER"), folder.dir() / "FOLDER");
  EXPECT_EQ(folder.files(), std::vector<std::string>{"FOLDER"});
}

TEST(CardMerge, AnOutputNamedLikeATemporaryFileSurvives) {
  for (const char* name : {"WORK.$$$", "HEAD.$$$"}) {
    Merge m;
    test::write_file(m.dir() / "A.KMX", crlf("^CS000\n"));
    m.merge_files({"A.KMX"}, name);
    EXPECT_EQ(test::read_file(m.dir() / name), crlf(file_list({entry(1, "A.KMX")}) + "^CS001\n"));
    EXPECT_EQ(m.files(), (std::vector<std::string>{"A.KMX", name}));
  }
}

}  // namespace
}  // namespace rivuvu
