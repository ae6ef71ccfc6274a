// Tools that are missing, that fail and that take their time: whatever each
// one does, the program waits for it, shows what it printed, and goes on
// with the next step in order, up to the tree append.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::read_file;
using test::TempDir;
using test::write_file;

// Missing stands for a settings line that names a path where no file was put; the other values run
// tool.sh, with how() giving its second argument.
enum class Tool { Ok, Missing, Fails, Slow };

struct ToolCase {
  Tool compiler, viewer, editor;
};

const char* how(Tool t) {
  switch (t) {
    case Tool::Fails: return "fail";
    case Tool::Slow: return "slow";
    default: return "ok";
  }
}

// The "run" lines of standard error, in order.
std::string run_messages(const std::string& err) {
  std::istringstream in(err);
  std::string line, runs;
  // getline drops the line break, so one is added back to each line that is kept. The rfind from
  // position 0 matches only at the start of a line.
  while (std::getline(in, line))
    if (line.rfind("run ", 0) == 0) runs += line + "\n";
  return runs;
}

TEST(ToolFaults, EveryStepRunsInOrderWhateverTheToolBeforeIt) {
  // Each tool is missing, failing and slow once.
  const std::vector<ToolCase> cases = {{Tool::Missing, Tool::Fails, Tool::Slow},
                                       {Tool::Slow, Tool::Missing, Tool::Fails},
                                       {Tool::Fails, Tool::Slow, Tool::Missing}};
  const std::string tree_before = "tree from before\r\n";
  for (const ToolCase& c : cases) {
    TempDir dir;
    const std::string bin = dir / "bin";
    const std::string work = dir / "work";
    ::mkdir(bin.c_str(), 0755);
    ::mkdir(work.c_str(), 0755);
    const std::string binary = test::copy_binary_to(bin);
    std::filesystem::copy_file(std::string(RIVUVU_FIXTURES) + "/robustness/tool.sh", bin + "/tool.sh");
    ::chmod((bin + "/tool.sh").c_str(), 0755);

    // Both strings grow in step: settings gets a line for each tool, log only the two lines
    // expected of a tool that exists. For the first case (compiler missing, viewer failing, editor
    // slow) log becomes "begin viewer", "end viewer", "begin edit", "end edit".
    std::string settings, log;
    const std::vector<std::pair<std::string, Tool>> tools = {
        {"compiler", c.compiler}, {"viewer", c.viewer}, {"edit", c.editor}};
    // Matched to tools by index, so the two lists must keep the same order.
    const char* keys[] = {"ZERID", "ZEL", "EDIT"};
    for (size_t i = 0; i < tools.size(); ++i) {
      const auto& [name, tool] = tools[i];
      if (tool == Tool::Missing) {
        settings += std::string(keys[i]) + "=" + bin + "/no-such-" + name + "\n";
      } else {
        settings += std::string(keys[i]) + "=" + bin + "/tool.sh " + name + " " + how(tool) + "\n";
        log += "begin " + name + "\nend " + name + "\n";
      }
    }
    // The settings file lies beside the copied binary, which is why the test runs that copy and
    // not the built one.
    write_file(bin + "/rivuvu.DEF", crlf(settings));
    write_file(work + "/doc.txt", crlf("#top\ntext\n"));
    // With this file in place beforehand, the last check can tell a tree the editor wrote from one
    // it left alone.
    write_file(work + "/TREE.KMX", tree_before);
    write_file(work + "/job.txt", crlf("@CONFIG\nDOC=doc.txt\nKMX=out.kmx\nSRC=out.src\n@TOP\n#\n"));

    test::RunOptions opts;
    opts.cwd = work;
    opts.binary = binary;
    const auto r = test::run_rivuvu({"job.txt"}, opts);
    const std::string what = std::string("compiler ") + how(c.compiler) + ", viewer " + how(c.viewer) +
                             ", editor " + how(c.editor);
    EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
    // All three lines are expected in each case, even for a tool that is missing or fails.
    EXPECT_EQ(run_messages(r.err), "run ZERid\nrun ZEL\nrun VIR-UVAZIZ\n") << what;
    // A slow tool's end comes before the next tool's beginning.
    EXPECT_EQ(read_file(bin + "/tool.log"), log) << what;
    for (const auto& [name, tool] : tools) {
      if (tool == Tool::Missing) {
        EXPECT_NE(r.err.find("no-such-" + name), std::string::npos) << what << ": the shell's message is not shown";
      }
      if (tool == Tool::Fails) {
        EXPECT_NE(r.err.find(name + " failed on purpose"), std::string::npos) << what;
      }
    }
    // Only an editor that ran to success replaces the tree. Of the three cases that is the first,
    // where it is slow; in the other two the earlier tree must be appended.
    const std::string tree = c.editor == Tool::Slow || c.editor == Tool::Ok ? "tree from the editor\r\n" : tree_before;
    const std::string cards = read_file(work + "/out.kmx");
    const std::string want_end = "^CE\r\n" + tree;
    // The size is compared first because the subtraction would wrap around on a card file shorter
    // than the wanted end, and compare would then throw instead of failing the check.
    EXPECT_TRUE(cards.size() >= want_end.size() &&
                cards.compare(cards.size() - want_end.size(), want_end.size(), want_end) == 0)
        << what << "\n" << cards;
  }
}

}  // namespace
}  // namespace rivuvu
