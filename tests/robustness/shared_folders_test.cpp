// A folder that other users write to as well (a sticky, world-writable one,
// as /tmp is): another user's folders and files whose names differ from the
// user's only in case, and files of the fixed names the program uses there,
// are never taken for the user's own. The other user is `nobody`, played
// by a forked child; the tests need root to become it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::list_dir;
using test::read_file;
using test::TempDir;
using test::write_file;

// Runs `step` as the user nobody; true when it succeeded.
bool as_other_user(const std::function<void()>& step) {
  const struct passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return false;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    try {
      step();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void make_folder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0 || ::chmod(path.c_str(), mode) != 0)
    throw std::runtime_error("mkdir " + path);
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The program with its settings file and tools (bin), the folder it starts
// in (start), and a shared sticky folder (pub), all of them reachable by
// the other user.
class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
    ::chmod(dir_.path().c_str(), 0755);
    root_ = std::filesystem::canonical(dir_.path()).string();
    for (const char* folder : {"bin", "start"}) make_folder(root_ + "/" + folder, 0755);
    make_folder(pub(), 01777);
    binary_ = test::copy_binary_to(bin());
    // The viewer notes where it runs and leaves a tree file there; the
    // editor notes that it ran and writes the tree file it is given.
    tool("view.sh", "pwd >> " + bin() + "/tools.log\nprintf 'tree\\r\\n' > TREE.KMX\n");
    tool("edit.sh", "echo edit >> " + bin() + "/tools.log\nprintf 'edited\\r\\n' > \"$1\"\n");
    write_file(start() + "/doc.txt", crlf("#top\ntext\n"));
  }

  std::string pub() const { return root_ + "/pub"; }
  std::string bin() const { return root_ + "/bin"; }
  std::string start() const { return root_ + "/start"; }

  void tool(const std::string& name, const std::string& body) const {
    write_file(bin() + "/" + name, "#!/bin/sh\n" + body);
    ::chmod((bin() + "/" + name).c_str(), 0755);
  }
  void settings(const std::string& lines) const {
    write_file(bin() + "/rivuvu.DEF", crlf("CONTINUE=0\n" + lines));
  }
  test::RunResult run(const std::string& job) const {
    write_file(start() + "/job.txt", crlf(job));
    test::RunOptions opts;
    opts.cwd = start();
    opts.binary = binary_;
    return test::run_rivuvu({"job.txt"}, opts);
  }
  std::string tools_log() const { return read_file(bin() + "/tools.log"); }

 private:
  TempDir dir_;
  std::string root_, binary_;
};

const std::string kConvertJob = "@CONFIG\nDOC=doc.txt\nKMX=out.kmx\n@TOP\n#\n";
const std::string kConverted = crlf("#Filename:DOC.TXT\n\n^CS000\n\n#top\ntext\n^CE\n");

TEST_F(SharedFolder, FoldersAndFilesAreTheOnesInTheCaseTheUserWrote) {
  for (const char* mine : {"/vwork", "/cards"}) make_folder(pub() + mine, 0755);
  ASSERT_TRUE(as_other_user([&] {
    make_folder(pub() + "/VWORK", 0777);
    make_folder(pub() + "/CARDS", 0777);
    write_file(pub() + "/CARDS/NOTES.KMX", crlf("#Filename:OTHER.TXT\n\n^CS000\n\nforeign\n^CE\n"));
  }));
  settings("TMP=" + pub() + "/vwork/\nOUTDIR=" + pub() + "/cards/\nZEL=" + bin() + "/view.sh\n");
  const auto r = run("@CONFIG\nDOC=doc.txt\nKMX=notes.kmx\n@TOP\n#\n@NEXT\n@CAT\nCAT=$Hnotes.kmx>$Hall.kmx\n");
  ASSERT_EQ(r.status, 0) << r.err;

  // Printed upper-cased, created as written, in the user's own folders.
  EXPECT_NE(r.err.find(upper(pub()) + "/CARDS/NOTES.KMX"), std::string::npos) << r.err;
  const std::string notes = read_file(pub() + "/cards/notes.kmx");
  EXPECT_EQ(notes, kConverted + "tree\r\n");
  EXPECT_EQ(tools_log(), pub() + "/vwork\n") << "the viewer ran in the user's work folder";
  const std::string merged = read_file(pub() + "/cards/all.kmx");
  EXPECT_NE(merged.find("#top"), std::string::npos) << merged;
  EXPECT_EQ(merged.find("foreign"), std::string::npos) << merged;
  EXPECT_EQ(list_dir(pub() + "/cards"), (std::vector<std::string>{"all.kmx", "notes.kmx"}));
  EXPECT_EQ(list_dir(pub() + "/vwork"), (std::vector<std::string>{"TREE.KMX"}));
  EXPECT_EQ(list_dir(pub() + "/VWORK"), std::vector<std::string>{});
  EXPECT_EQ(list_dir(pub() + "/CARDS"), (std::vector<std::string>{"NOTES.KMX"}));
}

TEST_F(SharedFolder, AnotherUsersTreeFileIsNeitherEditedNorAppended) {
  write_file(start() + "/mine.txt", "my own file\n");
  struct Case {
    const char* what;
    std::function<void()> plant;  // run as the other user
  };
  const std::vector<Case> cases = {
      {"another user's tree file", [&] { write_file(pub() + "/TREE.KMX", "foreign\r\n"); }},
      {"another user's tree file in small letters",
       [&] { write_file(pub() + "/tree.kmx", "foreign\r\n"); }},
      {"a link to the user's own file",
       [&] {
         if (::symlink((start() + "/mine.txt").c_str(), (pub() + "/TREE.KMX").c_str()) != 0)
           throw std::runtime_error("symlink");
       }},
  };
  // The viewer leaves the tree file alone here, so that what the other user
  // put there is what the program meets.
  tool("view.sh", "echo view >> " + bin() + "/tools.log\n");
  settings("TMP=" + pub() + "/\nZEL=" + bin() + "/view.sh\nEDIT=" + bin() + "/edit.sh\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : list_dir(pub())) std::filesystem::remove(pub() + "/" + name);
    std::filesystem::remove(bin() + "/tools.log");
    write_file(start() + "/out.kmx", "earlier\r\n");
    ASSERT_TRUE(as_other_user(c.plant));
    const auto r = run(kConvertJob);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_TRUE(r.err.ends_with("ERR:FileOpen TREE.KMX\n")) << r.err;
    EXPECT_EQ(tools_log(), "view\n") << "the editor must not run";
    EXPECT_EQ(read_file(start() + "/out.kmx"), kConverted) << "the card file as converted";
    EXPECT_EQ(read_file(start() + "/mine.txt"), "my own file\n");
  }
}

TEST_F(SharedFolder, AnotherUsersHeadFileEndsTheMerge) {
  write_file(start() + "/a.kmx", kConverted);
  ASSERT_TRUE(as_other_user([&] { write_file(pub() + "/HEAD.$$$", "foreign\r\n"); }));
  settings("TMP=" + pub() + "/\n");
  const auto r = run("@CAT\nCAT=a.kmx>all.kmx\n");
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_TRUE(r.err.ends_with("ERR:FileOpen " + upper(pub()) + "/HEAD.$$$\n")) << r.err;
  EXPECT_EQ(read_file(pub() + "/HEAD.$$$"), "foreign\r\n");
  EXPECT_EQ(list_dir(pub()), (std::vector<std::string>{"HEAD.$$$"}));
  EXPECT_FALSE(test::file_exists(start() + "/all.kmx"));
}

TEST(CaseMatches, NamesThatDifferOnlyInCaseAreAFileOpenError) {
  TempDir dir;
  write_file(dir / "Notes.kmx", "first\r\n");
  write_file(dir / "NOTES.KMX", "second\r\n");
  write_file(dir / "doc.txt", crlf("#top\n"));
  write_file(dir / "job.txt", crlf("@CONFIG\nDOC=doc.txt\nKMX=notes.kmx\n@TOP\n#\n"));
  const auto r = test::run_rivuvu({"job.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_TRUE(r.err.ends_with("ERR:FileOpen NOTES.KMX\n     (several names differ only in case)\n")) << r.err;
  EXPECT_EQ(read_file(dir / "Notes.kmx"), "first\r\n");
  EXPECT_EQ(read_file(dir / "NOTES.KMX"), "second\r\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"NOTES.KMX", "Notes.kmx", "doc.txt", "job.txt"}));
}

}  // namespace
}  // namespace rivuvu
