// The folder of a web site is the export's own: a new site takes the place
// of an earlier site of the program whole, the user's other files kept; a
// folder with pages that no export made is refused and left as it was;
// the build folders of killed exports go. POSIX only: the Windows host
// writes a site into its folder in place.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "base/exit_status.h"
#include "html/html_export.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::list_dir;
using test::read_file;
using test::TempDir;
using test::write_file;

struct Exported {
  int status;
  std::string out, err;
};

Exported export_file(const TempDir& dir, const std::string& kmx, const std::string& site = "site") {
  std::ostringstream out, err;
  const int status = html::export_card_file(dir / kmx, dir / site, out, err);
  return {status, out.str(), err.str()};
}

// A card file of `cards` cards in a chain of menus.
std::string chain(int cards, const std::string& word) {
  std::string bytes = "#Filename:" + word + ".TXT\n\n";
  for (int c = 0; c < cards; ++c) {
    char card[96];
    std::snprintf(card, sizeof card, "^CS%03d\n\n%s %d\n", c, word.c_str(), c);
    bytes += card;
    if (c + 1 < cards) {
      std::snprintf(card, sizeof card, "^LC%03d%s %d^E\n", c + 1, word.c_str(), c + 1);
      bytes += card;
    }
    bytes += "^CE\n";
  }
  return crlf(bytes);
}

// The site's files besides the pages of its cards.
const std::vector<std::string> kSiteFiles = {".rivuvu-site", "all.html",   "contents.html", "search-index.js",
                                             "search.html",  "search.js", "style.css"};

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Every file of a folder, by name, with its bytes ("->" and the target
// for a link, "/" for a folder).
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : list_dir(folder)) {
    const std::string path = folder + "/" + name;
    struct stat st;
    ::lstat(path.c_str(), &st);
    if (S_ISLNK(st.st_mode)) {
      char to[256] = {};
      files[name] = "-> " + std::string(to, static_cast<size_t>(::readlink(path.c_str(), to, sizeof to)));
    } else {
      files[name] = S_ISDIR(st.st_mode) ? "/" : read_file(path);
    }
  }
  return files;
}

ino_t inode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A small file over the site of a large one: the small site alone is left,
// with what else the user keeps in the folder, and the folder's rights as
// they were; the earlier folder is gone, nothing is left beside it.
TEST(SiteFolder, ASmallSiteOverALargeOneLeavesOnlyTheSmallSite) {
  TempDir dir;
  write_file(dir / "large.kmx", chain(14, "large"));
  write_file(dir / "small.kmx", chain(9, "small"));
  ASSERT_EQ(export_file(dir, "large.kmx").status, 0);
  write_file(dir / "site/notes.txt", "mine");
  ::mkdir((dir / "site/images").c_str(), 0755);
  write_file(dir / "site/images/a.png", "png");
  ASSERT_EQ(::symlink("notes.txt", (dir / "site/latest").c_str()), 0);
  ::chmod((dir / "site").c_str(), 0750);
  const ino_t before = inode_of(dir / "site");

  const Exported r = export_file(dir, "small.kmx");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> expected = kSiteFiles;
  for (const char* page : {"index.html", "001.html", "002.html", "003.html", "004.html", "005.html", "006.html",
                           "007.html", "008.html", "images", "latest", "notes.txt"})
    expected.push_back(page);
  EXPECT_EQ(list_dir(dir / "site"), sorted(expected));
  EXPECT_EQ(read_file(dir / "site/notes.txt"), "mine");
  EXPECT_EQ(read_file(dir / "site/images/a.png"), "png");
  EXPECT_EQ(read_file(dir / "site/latest"), "mine");
  EXPECT_NE(read_file(dir / "site/index.html").find("<title>small 0</title>"), std::string::npos);
  EXPECT_NE(inode_of(dir / "site"), before);  // a folder of its own, put in place in one step
  struct stat st;
  ASSERT_EQ(::stat((dir / "site").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"large.kmx", "site", "small.kmx"}));
  EXPECT_EQ(read_file(dir / "site/.rivuvu-site").find("009.html"), std::string::npos);
}

// A site of an export from before there was a mark is the program's own
// by the start of its pages: it goes as a marked one does.
TEST(SiteFolder, AnEarlierSiteWithoutAMarkIsTheProgramsOwn) {
  TempDir dir;
  const std::string old_page =
      "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>old</title>\n"
      "<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n<body>\n</body>\n</html>\n";
  ::mkdir((dir / "site").c_str(), 0755);
  for (const char* name : {"index.html", "contents.html", "005.html", "005-2.html", "card-7.html"})
    write_file(dir / ("site/" + std::string(name)), old_page);
  write_file(dir / "site/style.css", "body {}\n");
  write_file(dir / "site/notes.txt", "mine");
  write_file(dir / "small.kmx", chain(2, "small"));
  const Exported r = export_file(dir, "small.kmx");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected = kSiteFiles;
  for (const char* page : {"index.html", "001.html", "notes.txt"}) expected.push_back(page);
  EXPECT_EQ(list_dir(dir / "site"), sorted(expected));
}

// A folder that holds pages that no export made, or files of the site's
// names, or a mark that is none, is left as it was, and nothing is made
// beside it.
TEST(SiteFolder, AFolderThatHoldsPagesNoExportMadeIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    const char* why;
  } cases[] = {
      {"own_index_page",
       [](const TempDir& dir) {
         ::mkdir((dir / "site").c_str(), 0755);
         write_file(dir / "site/index.html", "<html><body>my own page</body></html>\n");
         write_file(dir / "site/notes.txt", "mine");
       },
       "it holds index.html, which no export made"},
      {"a_page_added_to_a_site",
       [](const TempDir& dir) {
         ASSERT_EQ(export_file(dir, "c.kmx").status, 0);
         write_file(dir / "site/Mine.HTM", "<p>mine</p>");
       },
       "it holds Mine.HTM, which no export made"},
      {"a_page_in_place_of_a_card_page",
       [](const TempDir& dir) {
         ASSERT_EQ(export_file(dir, "c.kmx").status, 0);
         ::unlink((dir / "site/001.html").c_str());
         ::mkdir((dir / "site/001.html").c_str(), 0755);
       },
       "it holds 001.html, which no export made"},
      {"a_mark_that_is_none",
       [](const TempDir& dir) {
         ASSERT_EQ(export_file(dir, "c.kmx").status, 0);
         write_file(dir / "site/.rivuvu-site", "index.html\n");
       },
       "it holds .rivuvu-site, which is no mark of a site of this program"},
      {"a_file_of_a_sites_name",
       [](const TempDir& dir) {
         ::mkdir((dir / "site").c_str(), 0755);
         write_file(dir / "site/search.js", "mine();\n");
       },
       "it holds search.js, which no export made, under the name of a file of the site"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "c.kmx", chain(3, "page"));
    c.make(dir);
    const auto before = snapshot(dir / "site");
    const auto beside = list_dir(dir.path());
    const Exported r = export_file(dir, "c.kmx");
    EXPECT_EQ(r.status, status_code(ExitStatus::FileFailed));
    EXPECT_EQ(r.err, "rivuvu: cannot write to " + (dir / "site") + ": " + c.why + "; nothing was written\n");
    EXPECT_EQ(snapshot(dir / "site"), before);
    EXPECT_EQ(list_dir(dir.path()), beside);
  }
}

// A site folder given as a link of the user's own: the site goes where it
// leads, and the link stays.
TEST(SiteFolder, ALinkOfTheUsersOwnLeadsToTheSite) {
  TempDir dir;
  write_file(dir / "c.kmx", chain(3, "page"));
  ::mkdir((dir / "www").c_str(), 0755);
  ASSERT_EQ(::symlink("www/site", (dir / "site").c_str()), 0);
  ASSERT_EQ(export_file(dir, "c.kmx").status, 0);
  ASSERT_EQ(export_file(dir, "c.kmx").status, 0);
  EXPECT_TRUE(test::file_exists(dir / "www/site/index.html"));
  EXPECT_EQ(list_dir(dir / "www"), std::vector<std::string>{"site"});
  struct stat st;
  ASSERT_EQ(::lstat((dir / "site").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Into a folder that no build folder may take the place of (here another
// user's), the site is written in place: each file replaced when whole,
// and the earlier site's pages that the new one has not removed.
TEST(SiteFolder, InPlaceTheEarlierSitesOtherPagesGo) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  TempDir dir;
  write_file(dir / "large.kmx", chain(14, "large"));
  write_file(dir / "small.kmx", chain(3, "small"));
  ASSERT_EQ(export_file(dir, "large.kmx").status, 0);
  write_file(dir / "site/notes.txt", "mine");
  ASSERT_EQ(::chown((dir / "site").c_str(), 65534, 65534), 0);
  const ino_t before = inode_of(dir / "site");
  const Exported r = export_file(dir, "small.kmx");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected = kSiteFiles;
  for (const char* page : {"index.html", "001.html", "002.html", "notes.txt"}) expected.push_back(page);
  EXPECT_EQ(list_dir(dir / "site"), sorted(expected));
  EXPECT_EQ(inode_of(dir / "site"), before);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"large.kmx", "site", "small.kmx"}));
}

// The process id of a process that has ended.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// A killed export leaves its build folder beside the site; a later export
// of that site removes it, and only it: not one whose process runs, nor
// one that a process holds locked (a builder whose process id this host
// cannot see), nor anything named or made otherwise. Of a folder that
// holds more than a site's files, the site's files go and the rest stays.
TEST(SiteFolder, ALaterExportRemovesTheBuildFoldersOfKilledOnes) {
  TempDir dir;
  write_file(dir / "c.kmx", chain(3, "page"));
  const std::string dead = std::to_string(ended_process()), alive = std::to_string(::getppid());
  const auto folder = [&](const std::string& name) {
    ::mkdir((dir / name).c_str(), 0700);
    for (const char* page : {"index.html", "001.html", "style.css"}) write_file(dir / (name + "/" + page), "page");
    return dir / name;
  };
  folder(".site." + dead + ".0");                 // left by a killed export: goes
  folder(".site." + dead + ".1");                 // locked below
  folder(".site." + alive + ".0");                // its process runs
  write_file(folder(".site." + dead + ".2") + "/notes.txt", "mine");  // holds a file of the user's
  folder(".site." + dead + ".x");                 // not a build folder's name
  folder(".sites." + dead + ".0");                // another folder's
  folder("target");
  ASSERT_EQ(::symlink("target", (dir / (".site." + dead + ".3")).c_str()), 0);  // a link, not a folder
  bool other_user = false;
  if (::geteuid() == 0) {  // another user's: only root can make one
    ASSERT_EQ(::chown(folder(".site." + dead + ".4").c_str(), 65534, 65534), 0);
    other_user = true;
  }
  const int held = ::open((dir / (".site." + dead + ".1")).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  const Exported r = export_file(dir, "c.kmx");
  ::close(held);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "rivuvu: .site." + dead + ".2 beside " + (dir / "site") +
                       ", left by an export that was stopped, holds files that are no site's; it is kept\n");
  std::vector<std::string> expected{".site." + alive + ".0", ".site." + dead + ".1", ".site." + dead + ".2",
                                    ".site." + dead + ".3", ".site." + dead + ".x", ".sites." + dead + ".0",
                                    "c.kmx", "site", "target"};
  if (other_user) expected.push_back(".site." + dead + ".4");
  EXPECT_EQ(list_dir(dir.path()), sorted(expected));
  for (const std::string& name : expected)
    if (name.starts_with(".") && name != ".site." + dead + ".2") {
      SCOPED_TRACE(name);
      EXPECT_EQ(read_file(dir / (name + "/index.html")), "page");
    }
  EXPECT_EQ(list_dir(dir / (".site." + dead + ".2")), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(list_dir(dir / "target"), (std::vector<std::string>{"001.html", "index.html", "style.css"}));
}

}  // namespace
}  // namespace rivuvu
#endif
