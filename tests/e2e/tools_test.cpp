// The compiler, the viewer and the tree editor, played by a small shell
// script (a batch file on Windows) named in the settings file beside a copy
// of the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::kSep;
using test::RunResult;
using test::sj;
using test::TempDir;

// A folder with the program, its settings file and the tool script (bin),
// and the folder the program is started in (work).
class Bench {
 public:
  Bench() {
    ::mkdir((dir_ / "bin").c_str(), 0755);
    ::mkdir((dir_ / "work").c_str(), 0755);
    bin_ = std::filesystem::canonical(dir_ / "bin").string();
    work_ = std::filesystem::canonical(dir_ / "work").string();
    binary_ = test::copy_binary_to(bin_);
    std::filesystem::copy_file(std::string(RIVUVU_FIXTURES) + "/tools/" + kScript, bin_ + kSep + kScript);
    ::chmod((bin_ + kSep + kScript).c_str(), 0755);
  }

  // The settings line that names the script as the tool `name`.
  std::string tool(const std::string& key, const std::string& name) const {
    return key + "=" + bin_ + kSep + kScript + " " + name + "\n";
  }
  void settings(const std::string& lines) const {
    test::write_file(bin_ + kSep + "rivuvu.DEF", crlf(lines));
  }
  // What the editor writes to the tree file.
  void tree_source(const std::string& text) const {
    test::write_file(bin_ + kSep + "tree.src", crlf(text));
  }
  void work_file(const std::string& name, const std::string& text) const {
    test::write_file(work_ + kSep + name, crlf(text));
  }

  RunResult run(const std::string& job) const {
    work_file("JOB.TXT", job);
    test::RunOptions opts;
    opts.cwd = work_;
    opts.binary = binary_;
    return test::run_rivuvu({"JOB.TXT"}, opts);
  }

  std::string log() const {
    std::string text = test::read_file(bin_ + kSep + "tool.log");
    std::erase(text, '\r');  // a batch file's echo ends its lines with CR LF
    return text;
  }
  std::string work_bytes(const std::string& name) const { return test::read_file(work_ + kSep + name); }
  const std::string& work() const { return work_; }
  std::vector<std::string> work_names() const { return test::list_dir(work_); }

 private:
  TempDir dir_;
  std::string bin_, work_, binary_;
#ifdef _WIN32
  static constexpr const char* kScript = "tool.bat";
#else
  static constexpr const char* kScript = "tool.sh";
#endif
};

const std::string kTree = "tree line 1\ntree line 2\n";

// The "run" lines of standard error, in order.
std::string run_messages(const std::string& err) {
  std::istringstream in(err);
  std::string line, runs;
  while (std::getline(in, line))
    if (line == "run ZERid" || line == "run ZEL" || line == "run VIR-UVAZIZ") runs += line + "\n";
  return runs;
}

std::string job_for(const std::string& source_line) {
  return sj("@CONFIG\nDOC=doc.txt\nKMX=out.kmx\n" + source_line + "@TOP\n■\n@1\n●\n");
}

// A top card long enough for the card writer to split it, then one chapter.
std::string long_top_card_document() {
  std::string doc = "■Top\n";
  for (int i = 0; i < 50; ++i) doc += std::string(98, 'a') + "\n";
  return sj(doc + "●Chapter\ntext\n");
}

TEST(ToolSteps, RunInOrderUnderTheirConditions) {
  // The card file as the card writer leaves it, with no tool named.
  std::string card_file;
  {
    Bench bench;
    bench.work_file("DOC.TXT", long_top_card_document());
    RunResult r = bench.run(job_for(""));
    ASSERT_EQ(r.status, 0) << r.err;
    card_file = bench.work_bytes("out.kmx");
  }

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> tools;  // key, tool name
    bool source;       // the job names a source card file
    bool tree_before;  // TREE.KMX is there before the run
    std::string log;   // with W for the work folder
    std::string runs;
    bool appended;
    bool split_warning;
  };
  const std::vector<Case> cases = {
      {"all three tools and a source card file",
       {{"ZERID", "zerid"}, {"ZEL", "zel"}, {"EDIT", "edit"}}, true, false,
       "zerid [W/out.src] found\nzel [W/out.kmx] found\nedit [TREE.KMX]\n",
       "run ZERid\nrun ZEL\nrun VIR-UVAZIZ\n", true, false},
      {"no source card file: no compiler",
       {{"ZERID", "zerid"}, {"ZEL", "zel"}, {"EDIT", "edit"}}, false, false,
       "zel [W/out.kmx] found\nedit [TREE.KMX]\n", "run ZEL\nrun VIR-UVAZIZ\n", true, true},
      {"no compiler command", {{"ZEL", "zel"}, {"EDIT", "edit"}}, true, false,
       "zel [W/out.kmx] found\nedit [TREE.KMX]\n", "run ZEL\nrun VIR-UVAZIZ\n", true, true},
      {"no viewer: no editor, no tree file needed", {{"ZERID", "zerid"}, {"EDIT", "edit"}}, true,
       false, "zerid [W/out.src] found\n", "run ZERid\n", false, false},
      {"a viewer alone appends the tree that is there", {{"ZEL", "zel"}}, false, true,
       "zel [W/out.kmx] found\n", "run ZEL\n", true, true},
  };
  for (const auto& c : cases) {
    Bench bench;
    std::string settings;
    for (const auto& [key, name] : c.tools) settings += bench.tool(key, name);
    bench.settings(settings);
    bench.tree_source(kTree);
    if (c.tree_before) bench.work_file("TREE.KMX", kTree);
    bench.work_file("DOC.TXT", long_top_card_document());
    RunResult r = bench.run(job_for(c.source ? "SRC=out.src\n" : ""));
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    std::string log = c.log;
    for (size_t at; (at = log.find("[W/")) != std::string::npos;) log.replace(at + 1, 2, bench.work() + kSep);
    EXPECT_EQ(bench.log(), log) << c.what;
    EXPECT_EQ(run_messages(r.err), c.runs) << c.what;
    EXPECT_EQ(bench.work_bytes("out.kmx"), card_file + (c.appended ? crlf(kTree) : "")) << c.what;
    EXPECT_EQ(r.err.find("自動分割") != std::string::npos, c.split_warning) << c.what;
  }
}

TEST(ToolSteps, AMissingToolIsShownAndTheNextStepFollows) {
  Bench bench;
  bench.settings("ZERID=" + bench.work() + kSep + "no-such-compiler\n" + bench.tool("ZEL", "zel") +
                 bench.tool("EDIT", "edit"));
  bench.tree_source(kTree);
  bench.work_file("DOC.TXT", sj("■Top\n"));
  RunResult r = bench.run(job_for("SRC=out.src\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("no-such-compiler"), std::string::npos) << r.err;
  EXPECT_EQ(run_messages(r.err), "run ZERid\nrun ZEL\nrun VIR-UVAZIZ\n");
  EXPECT_EQ(bench.log(), "zel [" + bench.work() + kSep + "out.kmx] found\nedit [TREE.KMX]\n");
}

// Top card 000 with twelve chapters 001 to 012: the last card is 12.
const std::string kTwelveChapterJob = sj("@CONFIG\nDOC=doc.txt\nKMX=out.kmx\n@TOP\n■\n@1\n●\n");

std::string twelve_chapter_document() {
  std::string doc = "■Top\n";
  for (int i = 1; i <= 12; ++i) doc += "●" + std::to_string(i) + "\n";
  return sj(doc);
}

std::string twelve_chapter_card_file() {
  std::string file = "#Filename:DOC.TXT\n\n^CS000\n\n■Top\n";
  char number[8];
  for (int i = 1; i <= 12; ++i) {
    std::snprintf(number, sizeof number, "%03d", i);
    file += std::string("^LC") + number + "●" + std::to_string(i) + "^E\n";
  }
  for (int i = 1; i <= 12; ++i) {
    std::snprintf(number, sizeof number, "%03d", i);
    file += std::string("^CE\n^CS") + number + "\n\n●" + std::to_string(i) + "\n";
  }
  return crlf(sj(file + "^CE\n"));
}

// The continuation block of the card file, in its plain form.
std::string block(const std::string& next, const std::string& back) {
  return sj("\n ^LC" + next + "<続く>^E\n^CE\n\n^CS" + next + "\n ^LC" + back + "<戻る>^E\n");
}

// `count` lines that each count 100 bytes: 98 letters, the line feed, 1.
std::string lines_of_100(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(98, 'x') + "\n";
  return text;
}

TEST(ToolSteps, AppendTheTreeWithContinuationPagesAfterTheLastCard) {
  struct Case {
    const char* what;
    std::string tree, appended;  // LF form
  };
  const std::vector<Case> cases = {
      {"an empty tree file", "", ""},
      // The 45th line reaches 4500 and opens the next page uncounted; the
      // 90th reaches 4500 again.
      {"two splits", lines_of_100(95),
       lines_of_100(44) + block("015", "014") + lines_of_100(45) + block("016", "015") +
           lines_of_100(6)},
      // Reads of 511 bytes count 512 each: the second piece reaches 4500.
      {"a line longer than 511 bytes", lines_of_100(35) + std::string(1200, 'y') + "\n",
       lines_of_100(35) + std::string(511, 'y') + block("015", "014") + std::string(511, 'y') +
           std::string(178, 'y') + "\n"},
  };
  for (const auto& c : cases) {
    Bench bench;
    bench.settings(bench.tool("ZEL", "zel") + bench.tool("EDIT", "edit"));
    bench.tree_source(c.tree);
    bench.work_file("DOC.TXT", twelve_chapter_document());
    RunResult r = bench.run(kTwelveChapterJob);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(bench.work_bytes("out.kmx"), twelve_chapter_card_file() + crlf(c.appended)) << c.what;
  }
}

TEST(ToolSteps, AMissingTreeFileEndsTheRunAndLeavesTheCardFile) {
  Bench bench;
  bench.settings(bench.tool("ZEL", "zel") + bench.tool("EDIT", "edit"));
  bench.work_file("DOC.TXT", twelve_chapter_document());
  RunResult r = bench.run(kTwelveChapterJob);
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("ERR:FileOpen TREE.KMX\n"), std::string::npos) << r.err;
  EXPECT_EQ(bench.work_bytes("out.kmx"), twelve_chapter_card_file());
  EXPECT_EQ(bench.work_names(), (std::vector<std::string>{"DOC.TXT", "JOB.TXT", "out.kmx"}));
}

TEST(ToolSteps, ShellCharactersInFileNamesRunNothing) {
  Bench bench;
  bench.settings(bench.tool("ZERID", "zerid") + bench.tool("ZEL", "zel") +
                 bench.tool("EDIT", "edit"));
  bench.tree_source(kTree);
  bench.work_file("DOC.TXT", sj("■Top\n"));
#ifdef _WIN32
  // cmd's own: '&' and parentheses run commands, ',' and ';' part words,
  // '^' escapes. A folder P1 to P4 made would be a command run. ("<>|" can
  // be in no Windows name; '%' and '!' reach a program whole, but Wine's
  // batch files expand them once more: WindowsTools has those.)
  const std::string card = "X&md,P1&(md,P2)^&md,P3.KMX";
  const std::string source = "S;,=&md,P4'^P5'.SRC";
#else
  // Redirections need no command name, so upper-casing does not disarm them.
  const std::string card = "X;>P1|>P2&>P3$(>P4)`>P5`'Q\".KMX";
  const std::string source = "S&>P6'.SRC";
#endif
  RunResult r = bench.run(sj("@CONFIG\nDOC=doc.txt\nKMX=" + card + "\nSRC=" + source + "\n@TOP\n■\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bench.log(), "zerid [" + bench.work() + kSep + source + "] found\n" +
                             "zel [" + bench.work() + kSep + card + "] found\n" +
                             "edit [TREE.KMX]\n");
  EXPECT_EQ(bench.work_names(),
            (std::vector<std::string>{"DOC.TXT", "JOB.TXT", source, "TREE.KMX", card}));
}

}  // namespace
}  // namespace rivuvu
