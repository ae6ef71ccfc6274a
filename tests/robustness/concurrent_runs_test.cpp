// Runs at the same time and runs killed midway: two merges sharing a work
// folder, two conversions writing the same outputs, and kill -9 at several
// moments of a large conversion and a large merge. Each output is compared
// with what a lone run gives; no temporary file may stay behind once a later
// run is done, and no run may take away another running run's temporary
// file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::list_dir;
using test::read_file;
using test::TempDir;
using test::write_file;

// Starts the program with the arguments in `cwd`, its outputs thrown away.
pid_t start_rivuvu(const std::string& binary, const std::string& cwd, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) ::dup2(null, fd);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    char lc_all[] = "LC_ALL=C", path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {lc_all, path, nullptr};
    std::vector<std::string> words{binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execve(binary.c_str(), argv.data(), envp);
    ::_exit(127);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True once a name in the folder begins with `prefix`; false after a few
// seconds without one.
bool wait_for_name(const std::string& folder, const std::string& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : list_dir(folder))
      if (name.starts_with(prefix)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// A document of `chapters` headings with `lines` lines of text each; `tag`
// makes the text of one document differ from another's.
std::string document(int chapters, int lines, const std::string& tag) {
  std::string doc = "#top " + tag + "\r\n";
  const std::string text = "text of " + tag + " that fills a line of the chapter\r\n";
  for (int c = 0; c < chapters; ++c) {
    doc += "#chapter " + std::to_string(c) + " " + tag + "\r\n";
    for (int i = 0; i < lines; ++i) doc += text;
  }
  return doc;
}

// A card file of `cards` cards with `lines` lines each.
std::string card_file(int cards, int lines, const std::string& tag) {
  std::string file = "#Filename:" + tag + ".TXT\r\n\r\n";
  const std::string text = "line of " + tag + " with a link ^LC001 and more text\r\n";
  for (int c = 0; c < cards; ++c) {
    char start[32];
    std::snprintf(start, sizeof start, "^CS%03d\r\n", c);
    file += start;
    for (int i = 0; i < lines; ++i) file += text;
    file += "^CE\r\n";
  }
  return file;
}

// The program and its settings file (bin), the start folder (start) and a
// work folder (work) that every run shares.
class Runs {
 public:
  Runs() {
    for (const char* folder : {"bin", "start", "work"})
      std::filesystem::create_directory(dir_ / folder);
    binary_ = test::copy_binary_to(dir_ / "bin");
    write_file(dir_ / "bin/rivuvu.DEF", crlf("CONTINUE=0\nTMP=" + work() + "/\n"));
  }
  std::string start() const { return dir_ / "start"; }
  std::string work() const { return dir_ / "work"; }
  std::string at(const std::string& name) const { return start() + "/" + name; }

  void job(const std::string& name, const std::string& text) const { write_file(at(name), crlf(text)); }
  pid_t launch(const std::string& job) const { return launch(std::vector<std::string>{job}); }
  pid_t launch(const std::vector<std::string>& args) const { return start_rivuvu(binary_, start(), args); }
  int run(const std::string& job) const { return wait_for(launch(job)); }

 private:
  TempDir dir_;
  std::string binary_;
};

TEST(ConcurrentRuns, TwoMergesInOneWorkFolderEachGiveTheirOwnOutput) {
  Runs runs;
  const std::vector<std::string> sides = {"1", "2"};
  std::vector<std::string> expected;
  for (const std::string& s : sides) {
    write_file(runs.at("A" + s + ".KMX"), card_file(50, 40, "A" + s));
    write_file(runs.at("B" + s + ".KMX"), card_file(50, 40, "B" + s));
    runs.job("job" + s + ".txt", "@CAT\nCAT=A" + s + ".KMX,B" + s + ".KMX>OUT" + s + ".KMX\n");
    ASSERT_EQ(runs.run("job" + s + ".txt"), 0);
    expected.push_back(read_file(runs.at("OUT" + s + ".KMX")));
  }
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const std::string& s : sides) std::filesystem::remove(runs.at("OUT" + s + ".KMX"));
    const pid_t first = runs.launch("job1.txt"), second = runs.launch("job2.txt");
    ASSERT_EQ(wait_for(first), 0);
    ASSERT_EQ(wait_for(second), 0);
    ASSERT_TRUE(read_file(runs.at("OUT1.KMX")) == expected[0]) << "the first merge's output is not its own";
    ASSERT_TRUE(read_file(runs.at("OUT2.KMX")) == expected[1]) << "the second merge's output is not its own";
    ASSERT_EQ(list_dir(runs.work()), std::vector<std::string>{});
  }
}

TEST(ConcurrentRuns, TwoConversionsToTheSameOutputsLeaveAPairFromOneRun) {
  Runs runs;
  const std::vector<std::string> sides = {"1", "2"};
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& s : sides) {
    write_file(runs.at("doc" + s + ".txt"), document(20, 2000, "D" + s));
    runs.job("job" + s + ".txt", "@CONFIG\nDOC=doc" + s + ".txt\nKMX=OUT.KMX\nSRC=OUT.SRC\n@TOP\n#\n");
    ASSERT_EQ(runs.run("job" + s + ".txt"), 0);
    pairs.emplace_back(read_file(runs.at("OUT.KMX")), read_file(runs.at("OUT.SRC")));
  }
  const std::vector<std::string> names = {"OUT.KMX", "OUT.SRC", "doc1.txt", "doc2.txt", "job1.txt", "job2.txt"};
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t first = runs.launch("job1.txt"), second = runs.launch("job2.txt");
    ASSERT_EQ(wait_for(first), 0);
    ASSERT_EQ(wait_for(second), 0);
    const std::pair<std::string, std::string> now(read_file(runs.at("OUT.KMX")), read_file(runs.at("OUT.SRC")));
    ASSERT_TRUE(now == pairs[0] || now == pairs[1]) << "the card file and the source card file come from different runs";
    ASSERT_EQ(list_dir(runs.start()), names);
  }
}

TEST(KilledRuns, ALaterConversionLeavesNoTemporaryFileOfAKilledOne) {
  Runs runs;
  write_file(runs.at("doc.txt"), document(300, 1000, "big"));
  runs.job("job.txt", "@CONFIG\nDOC=doc.txt\nKMX=OUT.KMX\nSRC=OUT.SRC\n@TOP\n#\n");
  write_file(runs.at("small.txt"), document(2, 2, "small"));
  runs.job("small.txt.job", "@CONFIG\nDOC=small.txt\nKMX=OUT.KMX\nSRC=OUT.SRC\n@TOP\n#\n");
  ASSERT_EQ(runs.run("job.txt"), 0);
  const std::string cards = read_file(runs.at("OUT.KMX")), source = read_file(runs.at("OUT.SRC"));

  for (int delay_ms : {0, 5, 20, 60}) {
    const pid_t pid = runs.launch("job.txt");
    ASSERT_TRUE(wait_for_name(runs.start(), ".OUT."));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(pid, SIGKILL);
    wait_for(pid);
    EXPECT_EQ(read_file(runs.at("OUT.KMX")), cards) << "the earlier card file changed";
  }
  // A run that writes the same outputs while another one still writes them
  // leaves that one's temporary files alone: both succeed, and the outputs
  // are the pair of one of them.
  ASSERT_EQ(runs.run("small.txt.job"), 0);
  const std::pair<std::string, std::string> small(read_file(runs.at("OUT.KMX")), read_file(runs.at("OUT.SRC")));
  const pid_t big = runs.launch("job.txt");
  ASSERT_TRUE(wait_for_name(runs.start(), ".OUT."));
  EXPECT_EQ(runs.run("small.txt.job"), 0);
  EXPECT_EQ(wait_for(big), 0) << "a later run took the running one's temporary file";
  const std::pair<std::string, std::string> now(read_file(runs.at("OUT.KMX")), read_file(runs.at("OUT.SRC")));
  EXPECT_TRUE(now == std::make_pair(cards, source) || now == small);
  EXPECT_EQ(list_dir(runs.start()), (std::vector<std::string>{"OUT.KMX", "OUT.SRC", "doc.txt", "job.txt",
                                                               "small.txt", "small.txt.job"}));
}

TEST(KilledRuns, ALaterMergeLeavesNoTemporaryFileOfAKilledOne) {
  Runs runs;
  write_file(runs.at("A.KMX"), card_file(400, 300, "A"));
  write_file(runs.at("B.KMX"), card_file(400, 300, "B"));
  runs.job("job.txt", "@CAT\nCAT=A.KMX,B.KMX>ALL.KMX\n");
  ASSERT_EQ(runs.run("job.txt"), 0);
  const std::string merged = read_file(runs.at("ALL.KMX"));

  for (int delay_ms : {0, 5, 20, 60}) {
    const pid_t pid = runs.launch("job.txt");
    ASSERT_TRUE(wait_for_name(runs.work(), "HEAD.$$$"));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(pid, SIGKILL);
    wait_for(pid);
    EXPECT_EQ(read_file(runs.at("ALL.KMX")), merged) << "the earlier output changed";
  }
  ASSERT_EQ(runs.run("job.txt"), 0);
  EXPECT_EQ(read_file(runs.at("ALL.KMX")), merged);
  EXPECT_EQ(list_dir(runs.work()), std::vector<std::string>{});
  EXPECT_EQ(list_dir(runs.start()), (std::vector<std::string>{"A.KMX", "ALL.KMX", "B.KMX", "job.txt"}));
}

// Two exports into the same new folder at once: one names its build folder
// the site, the other finds the name taken and writes into that folder;
// both succeed, the site is whole, and neither takes the other's build
// folder.
TEST(ConcurrentRuns, TwoExportsIntoOneNewFolderBothSucceed) {
  Runs runs;
  write_file(runs.at("big.kmx"), card_file(1000, 20, "big"));
  const std::vector<std::string> args{"--html", "big.kmx", "site"};
  ASSERT_EQ(wait_for(runs.launch(args)), 0);
  const std::vector<std::string> pages = list_dir(runs.at("site"));
  const std::string index = read_file(runs.at("site/index.html"));
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::remove_all(runs.at("site"));
    const pid_t first = runs.launch(args), second = runs.launch(args);
    ASSERT_EQ(wait_for(first), 0);
    ASSERT_EQ(wait_for(second), 0);
    ASSERT_EQ(list_dir(runs.start()), (std::vector<std::string>{"big.kmx", "site"}));
    ASSERT_EQ(list_dir(runs.at("site")), pages);
    ASSERT_EQ(read_file(runs.at("site/index.html")), index);
  }
}

// A killed export into a new folder leaves its hidden build folder beside
// it at most; the next export of that folder removes it.
TEST(KilledRuns, ALaterExportLeavesNoBuildFolderOfAKilledOne) {
  Runs runs;
  write_file(runs.at("big.kmx"), card_file(3000, 20, "big"));
  const std::vector<std::string> args{"--html", "big.kmx", "site"};
  ASSERT_EQ(wait_for(runs.launch(args)), 0);
  const std::vector<std::string> pages = list_dir(runs.at("site"));
  bool left = false;
  for (int delay_ms : {0, 0, 5, 20}) {
    std::filesystem::remove_all(runs.at("site"));
    const pid_t pid = runs.launch(args);
    ASSERT_TRUE(wait_for_name(runs.start(), ".site."));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(pid, SIGKILL);
    wait_for(pid);
    for (const std::string& name : list_dir(runs.start())) left |= name.starts_with(".site.");
  }
  EXPECT_TRUE(left) << "no kill came before the folder was named";
  std::filesystem::remove_all(runs.at("site"));
  ASSERT_EQ(wait_for(runs.launch(args)), 0);
  EXPECT_EQ(list_dir(runs.start()), (std::vector<std::string>{"big.kmx", "site"}));
  EXPECT_EQ(list_dir(runs.at("site")), pages);
}

}  // namespace
}  // namespace rivuvu
