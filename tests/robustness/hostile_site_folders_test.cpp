// A web site exported into a folder that other users write to as well (a
// sticky, world-writable one, as /tmp is): another user's link as the
// site's folder, or as a folder on its path, is never followed, and links
// planted while a large export runs write nothing of anyone else. The
// other user is `nobody`, played by forked children; the tests need root
// to become it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "base/exit_status.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::list_dir;
using test::read_file;
using test::TempDir;
using test::write_file;

// Forks a child that runs `step` as the user nobody; its process id.
pid_t fork_as_other_user(const std::function<int()>& step) {
  const struct passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return -1;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(100);
    ::_exit(step());
  }
  return pid;
}

int exit_status(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool as_other_user(const std::function<void()>& step) {
  const pid_t pid = fork_as_other_user([&] {
    step();
    return 0;
  });
  return pid > 0 && exit_status(pid) == 0;
}

// A card file of `cards` cards in a chain of menus.
std::string chain(int cards) {
  std::string bytes = "#Filename:BIG.TXT\n\n";
  for (int c = 0; c < cards; ++c) {
    char card[96];
    std::snprintf(card, sizeof card, "^CS%03d\n\ncard %d\n^LC%03dnext^E\n^CE\n", c % 1000, c, (c + 1) % 1000);
    bytes += card;
  }
  return crlf(bytes);
}

// A shared sticky folder (pub), and the other user's file (theirs) and
// folder (their) in it, which nothing of the export may reach.
class HostileSiteFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
    ::chmod(dir_.path().c_str(), 0755);
    root_ = std::filesystem::canonical(dir_.path()).string();
    ASSERT_EQ(::mkdir(pub().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(pub().c_str(), 01777), 0);
    write_file(root_ + "/c.kmx", chain(3));
    ASSERT_TRUE(as_other_user([&] {
      write_file(pub() + "/theirs.txt", "theirs");
      if (::mkdir((pub() + "/their").c_str(), 0777) != 0) throw std::runtime_error("mkdir");
    }));
  }

  std::string pub() const { return root_ + "/pub"; }
  test::RunResult export_to(const std::string& site) {
    return test::run_rivuvu({"--html", root_ + "/c.kmx", site}, {.cwd = root_});
  }
  // The other user's files as they were made.
  void expect_theirs_untouched() {
    EXPECT_EQ(read_file(pub() + "/theirs.txt"), "theirs");
    EXPECT_TRUE(list_dir(pub() + "/their").empty());
  }

  TempDir dir_;
  std::string root_;
};

TEST_F(HostileSiteFolder, AnotherUsersLinkAsTheSiteOrOnItsPathIsNotFollowed) {
  ASSERT_TRUE(as_other_user([&] {
    if (::symlink("their", (pub() + "/site").c_str()) != 0 || ::symlink("their", (pub() + "/via").c_str()) != 0 ||
        ::symlink("theirs.txt", (pub() + "/index").c_str()) != 0)
      throw std::runtime_error("symlink");
  }));
  struct Case {
    std::string site, link;
  } cases[] = {{pub() + "/site", pub() + "/site"}, {pub() + "/via/site", pub() + "/via"},
               {pub() + "/index", pub() + "/index"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    const test::RunResult r = export_to(c.site);
    EXPECT_EQ(r.status, status_code(ExitStatus::FileFailed));
    EXPECT_EQ(r.err, "rivuvu: cannot write to " + c.site + ": " + c.link +
                         " is a link of another user in a folder that others can write\n");
    expect_theirs_untouched();
  }
  EXPECT_EQ(list_dir(pub()), (std::vector<std::string>{"index", "site", "their", "theirs.txt", "via"}));
  // The user's own link there is followed.
  ASSERT_EQ(::mkdir((root_ + "/mine").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((root_ + "/mine").c_str(), (pub() + "/mine").c_str()), 0);
  const test::RunResult r = export_to(pub() + "/mine/site");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::file_exists(root_ + "/mine/site/index.html"));
}

// While a large export builds its site beside its folder with a umask that
// lets anyone write what it makes, the other user tries, again and again,
// to put links into every build folder it sees, under the names of the
// site's files and under new ones: the build folder is the user's alone,
// so none goes in, and nothing of the other user's is written.
TEST_F(HostileSiteFolder, LinksPlantedInTheBuildFolderWriteNothingOfAnyoneElse) {
  write_file(root_ + "/c.kmx", chain(6000));
  const std::string stop = pub() + "/stop";
  const pid_t planter = fork_as_other_user([&] {
    int seen = 0, planted = 0;
    while (::access(stop.c_str(), F_OK) != 0) {
      DIR* folder = ::opendir(pub().c_str());
      if (!folder) return 3;
      while (const struct dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(".site.")) continue;
        ++seen;
        for (const char* page : {"index.html", "001.html", "style.css", "all.html", "search-index.js", ".rivuvu-site"})
          planted += ::symlink((pub() + "/theirs.txt").c_str(), (pub() + "/" + name + "/" + page).c_str()) == 0;
      }
      ::closedir(folder);
    }
    // 0: build folders seen and none planted; 1: none seen; 2: planted.
    return planted > 0 ? 2 : seen > 0 ? 0 : 1;
  });
  ASSERT_GT(planter, 0);
  const mode_t mask = ::umask(0);
  const test::RunResult r = export_to(pub() + "/site");
  ::umask(mask);
  write_file(stop, "");
  const int planted = exit_status(planter);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(planted, 2) << "a link went into the build folder";
  if (planted == 1) std::fprintf(stderr, "note: the export ended before a build folder was seen\n");
  expect_theirs_untouched();
  EXPECT_EQ(list_dir(pub()), (std::vector<std::string>{"site", "stop", "their", "theirs.txt"}));
  EXPECT_EQ(list_dir(pub() + "/site").size(), 6000u + 7u);
  struct stat st;
  ASSERT_EQ(::lstat((pub() + "/site/index.html").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
}

}  // namespace
}  // namespace rivuvu
