// A folder that other users write to as well (a sticky, world-writable one,
// as /tmp is): another user's folders and files whose names differ from the
// user's only in case, files of the fixed names the program uses there,
// links, hard links, FIFOs and locks are never taken for the user's own, and
// nothing is written through them. The other user is `nobody`, played by a
// forked child; the tests need root to become it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::list_dir;
using test::read_file;
using test::TempDir;
using test::write_file;

// In a forked child: becomes the user nobody; false when it cannot.
bool become_other_user() {
  const struct passwd* nobody = ::getpwnam("nobody");
  return nobody && ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0;
}

// Runs `step` as the user nobody; true when it succeeded.
bool as_other_user(const std::function<void()>& step) {
  if (!::getpwnam("nobody")) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!become_other_user()) ::_exit(2);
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

// An exclusive lock on a file or folder that a process of the other user
// (or of this user, with `other` false) takes and holds until the object
// goes, or for `seconds` when that is not 0.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path, bool other = true, unsigned seconds = 0) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int fd = (!other || become_other_user()) ? ::open(path.c_str(), O_RDONLY) : -1;
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      if (seconds > 0) {
        ::sleep(seconds);
        ::_exit(0);
      }
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c;
    held_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~HeldLock() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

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
  std::string victim() const { return root_ + "/victim"; }
  std::string bin() const { return root_ + "/bin"; }
  std::string start() const { return root_ + "/start"; }

  void tool(const std::string& name, const std::string& body) const {
    write_file(bin() + "/" + name, "#!/bin/sh\n" + body);
    ::chmod((bin() + "/" + name).c_str(), 0755);
  }
  void settings(const std::string& lines) const {
    write_file(bin() + "/rivuvu.DEF", crlf("CONTINUE=0\n" + lines));
  }
  test::RunResult run(const std::string& job, const std::vector<std::string>& args = {"job.txt"}) const {
    write_file(start() + "/job.txt", crlf(job));
    test::RunOptions opts;
    opts.cwd = start();
    opts.binary = binary_;
    // Nothing here may make a run wait for long.
    opts.timeout_seconds = 20;
    return test::run_rivuvu(args, opts);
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

void symlink_or_throw(const std::string& target, const std::string& name) {
  if (::symlink(target.c_str(), name.c_str()) != 0) throw std::runtime_error("symlink " + name);
}

void hard_link_or_throw(const std::string& target, const std::string& name) {
  if (::link(target.c_str(), name.c_str()) != 0) throw std::runtime_error("link " + name);
}

// The mode of a name itself (a link is not followed); 0 when it is missing.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

mode_t umask_now() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// One hostile set-up: what the other user (and the user) put in place, the
// run, what it must end with, and the files it must leave as they were.
struct Hostile {
  const char* what;
  std::function<void()> plant_other;  // run as the other user; may be empty
  std::function<void()> plant_own;    // run as the user; may be empty
  std::string settings;               // lines of the settings file
  std::string job;
  std::vector<std::string> args;      // the command line; the job file when empty
  int status;
  std::string err_end;                // what standard error ends with; anything when empty
  std::string output_holds;           // what standard output or error holds; anything when empty
  std::vector<std::pair<std::string, std::string>> unchanged;  // file and its bytes
  std::vector<std::string> other_locks;  // names the other user holds locked during the run
  std::function<void()> also;         // further checks after the run
};

TEST_F(SharedFolder, HostileSetUpsAreRefusedAndLeaveOtherFilesAsTheyWere) {
  const std::string theirs = "their own file\n", mine = "my own file\n", earlier = "victim's file\r\n";
  write_file(start() + "/notes.txt", mine);
  write_file(start() + "/a.kmx", kConverted);
  make_folder(victim(), 0755);
  tool("quiet.sh", "true\n");
  const std::string merge_job = "@CAT\nCAT=a.kmx>all.kmx\n";
  const std::string pub_card = "@CONFIG\nDOC=doc.txt\nKMX=" + pub() + "/out.kmx\n@TOP\n#\n";
  const std::string nul_caution = "注意:DOC ファイルに NUL があります (行 2).";
  const std::vector<Hostile> cases = {
      {"another user's link as the card file, to their set-uid file",
       [&] {
         write_file(pub() + "/theirs", theirs);
         ::chmod((pub() + "/theirs").c_str(), 06777);
         symlink_or_throw(pub() + "/theirs", pub() + "/out.kmx");
       },
       {}, "", pub_card, {}, 4, "ERR:FileOpen " + upper(pub()) + "/OUT.KMX\n", "", {{pub() + "/theirs", theirs}}, {},
       [&] {
         EXPECT_TRUE(S_ISLNK(mode_of(pub() + "/out.kmx"))) << "their link stays theirs";
         EXPECT_EQ(mode_of(pub() + "/theirs") & 07777, 06777u);
       }},
      {"the user's own link as the card file is replaced, not followed",
       {},
       [&] {
         write_file(start() + "/target", mine);
         ::chmod((start() + "/target").c_str(), 06777);
         symlink_or_throw(start() + "/target", start() + "/out.kmx");
       },
       "", kConvertJob, {}, 0, "", "", {{start() + "/target", mine}}, {},
       [&] {
         EXPECT_EQ(read_file(start() + "/out.kmx"), kConverted);
         EXPECT_EQ(mode_of(start() + "/out.kmx"), S_IFREG | (0666 & ~umask_now())) << "rights from the umask";
         EXPECT_EQ(mode_of(start() + "/target") & 07777, 06777u);
       }},
      {"a hard link of the user's file as the merge's head file",
       {}, [&] { hard_link_or_throw(start() + "/notes.txt", pub() + "/HEAD.$$$"); },
       "TMP=" + pub() + "/\n", merge_job, {}, 4, "ERR:FileOpen " + upper(pub()) + "/HEAD.$$$\n", "",
       {{start() + "/notes.txt", mine}}, {}, [&] { EXPECT_FALSE(test::file_exists(start() + "/all.kmx")); }},
      {"a hard link of the user's file as the merge's work file",
       {}, [&] { hard_link_or_throw(start() + "/notes.txt", pub() + "/WORK.$$$"); },
       "TMP=" + pub() + "/\n", merge_job, {}, 4, "ERR:FileOpen " + upper(pub()) + "/WORK.$$$\n", "",
       {{start() + "/notes.txt", mine}}, {}, [&] { EXPECT_FALSE(test::file_exists(pub() + "/HEAD.$$$")); }},
      {"a hard link of the user's file as the tree file",
       {}, [&] { hard_link_or_throw(start() + "/notes.txt", pub() + "/TREE.KMX"); },
       "TMP=" + pub() + "/\nZEL=" + bin() + "/quiet.sh\n", kConvertJob, {}, 4, "ERR:FileOpen TREE.KMX\n", "",
       {{start() + "/notes.txt", mine}}, {}, [&] { EXPECT_EQ(read_file(start() + "/out.kmx"), kConverted); }},
      {"an output folder swapped for another user's link to the user's folder",
       [&] { symlink_or_throw(victim(), pub() + "/cards"); },
       [&] { write_file(victim() + "/out.kmx", earlier); },
       "", "@CONFIG\nDOC=doc.txt\nKMX=" + pub() + "/cards/out.kmx\n@TOP\n#\n", {}, 4,
       "ERR:FileOpen " + upper(pub()) + "/CARDS/OUT.KMX\n", "", {{victim() + "/out.kmx", earlier}}, {},
       [&] { EXPECT_EQ(list_dir(victim()), std::vector<std::string>{"out.kmx"}); }},
      {"the work folder swapped for another user's link to the user's folder",
       [&] { symlink_or_throw(victim(), pub() + "/work"); }, {},
       "TMP=" + pub() + "/work/\n", merge_job, {}, 4, "ERR:FileOpen " + upper(pub()) + "/WORK/HEAD.$$$\n", "", {}, {},
       [&] { EXPECT_EQ(list_dir(victim()), std::vector<std::string>{}); }},
      {"a FIFO given to --check",
       {}, [&] { ASSERT_EQ(::mkfifo((start() + "/cards.kmx").c_str(), 0644), 0); },
       "", "", {"--check", "cards.kmx"}, 4, "", "cards.kmx: error: cannot be read: is not a regular file", {}, {}, {}},
      {"a FIFO given to --html",
       {}, [&] { ASSERT_EQ(::mkfifo((start() + "/cards.kmx").c_str(), 0644), 0); },
       "", "", {"--html", "cards.kmx", "site"}, 4, "", "rivuvu: cards.kmx cannot be read: is not a regular file", {}, {},
       [&] { EXPECT_FALSE(test::file_exists(start() + "/site")); }},
      {"another user's FIFO as a merge input is skipped",
       [&] { ASSERT_EQ(::mkfifo((pub() + "/b.kmx").c_str(), 0666), 0); }, {}, "",
       "@CAT\nCAT=a.kmx," + pub() + "/b.kmx>all.kmx\n", {}, 0, "", upper(pub()) + "/B.KMX is not found.\n", {}, {},
       [&] { EXPECT_NE(read_file(start() + "/all.kmx").find("#top"), std::string::npos); }},
      {"a file deleted through another user's link to the user's folder",
       [&] { symlink_or_throw(victim(), pub() + "/cards"); },
       [&] { write_file(victim() + "/out.kmx", earlier); },
       "", "@CAT\nDEL=" + pub() + "/cards/out.kmx\n", {}, 0, "",
       upper(pub()) + "/CARDS/OUT.KMX is not found.\n", {{victim() + "/out.kmx", earlier}}, {}, {}},
      {"a NUL byte in the document",
       {}, [&] { write_file(start() + "/doc.txt", std::string("#top\r\nab\0cd\r\n", 12)); },
       "", kConvertJob, {}, 0, "", nul_caution, {}, {},
       [&] {
         EXPECT_EQ(read_file(start() + "/out.kmx"),
                   crlf("#Filename:DOC.TXT\n\n^CS000\n\n#top\nab" + test::sj("〓") + "cd\n^CE\n"));
       }},
      {"a NUL byte in the job file",
       {}, {}, "", std::string("@COMMENT\nsay\0it\n", 16) + kConvertJob, {}, 0, "",
       "注意:ジョブファイルに NUL があります (行 2).\nsay〓it\n", {}, {},
       [&] { EXPECT_EQ(read_file(start() + "/out.kmx"), kConverted); }},
      {"another user's locks on the output folder and on a lock file of the user's name",
       [&] { write_file(pub() + "/.rivuvu-0.lock", theirs); }, {}, "", pub_card, {}, 0, "", "", {{pub() + "/.rivuvu-0.lock", theirs}},
       {pub(), pub() + "/.rivuvu-0.lock"},
       [&] { EXPECT_EQ(read_file(pub() + "/out.kmx"), kConverted); }},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& folder : {pub(), victim()})
      for (const std::string& name : list_dir(folder)) std::filesystem::remove(folder + "/" + name);
    for (const char* name : {"out.kmx", "target", "all.kmx", "cards.kmx", "site"})
      std::filesystem::remove_all(start() + "/" + name);
    write_file(start() + "/doc.txt", crlf("#top\ntext\n"));
    settings(c.settings);
    if (c.plant_other) {
      ASSERT_TRUE(as_other_user(c.plant_other));
    }
    if (c.plant_own) c.plant_own();
    std::vector<std::unique_ptr<HeldLock>> locks;
    for (const std::string& name : c.other_locks) {
      locks.push_back(std::make_unique<HeldLock>(name));
      ASSERT_TRUE(locks.back()->held()) << name;
    }
    const auto r = run(c.job, c.args.empty() ? std::vector<std::string>{"job.txt"} : c.args);
    locks.clear();
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.err_end.empty()) {
      EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
    }
    if (!c.output_holds.empty()) {
      EXPECT_NE((r.out + r.err).find(c.output_holds), std::string::npos) << r.out << r.err;
    }
    EXPECT_EQ(r.err.find("waiting for another run"), std::string::npos) << r.err;
    for (const auto& [file, bytes] : c.unchanged) EXPECT_EQ(read_file(file), bytes) << file;
    if (c.also) c.also();
  }
}

// A second run of the same user that must wait for the lock of the folder
// it writes into says so, and then goes on.
TEST_F(SharedFolder, ARunThatWaitsForAnotherOfTheSameUserSaysSo) {
  const std::string lock_file = start() + "/.rivuvu-" + std::to_string(::geteuid()) + ".lock";
  write_file(lock_file, "");
  ::chmod(lock_file.c_str(), 0600);
  settings("");
  const HeldLock held(lock_file, false, 2);
  ASSERT_TRUE(held.held());
  const auto r = run(kConvertJob);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\nwaiting for another run writing into " + start() + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(start() + "/out.kmx"), kConverted);
  EXPECT_FALSE(test::file_exists(lock_file)) << "the lock file goes with its last holder";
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
