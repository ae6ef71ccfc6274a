// The @CAT commands called directly: shorthands, the name list and the
// output name, the card file path, and the directories that the driver
// switches around a command.
#include "merge/cat_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fatal.h"
#include "driver/directories.h"
#include "platform/fs.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::sj;
using test::TempDir;

// The text after the letter is joined straight onto the configured directory, so the settings must
// end in a slash: "$HALL.KMX" with "/H/" gives "/H/ALL.KMX". $O and $S both stand for the source
// directory, and a lower-case letter works too. An unknown letter, a lone "$" or a "$" further
// into the name leaves it unchanged.
TEST(DirectoryShorthand, ExpandsTheFiveLettersOnly) {
  rivuvu::Run run;
  run.settings.document_dir = "/D/";
  run.settings.card_dir = "/H/";
  run.settings.source_dir = "/S/";
  run.settings.work_dir = "/T/";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"$DMANUAL.KMX", "/D/MANUAL.KMX"}, {"$HALL.KMX", "/H/ALL.KMX"}, {"$OX", "/S/X"},
      {"$SX", "/S/X"},                   {"$TTREE.KMX", "/T/TREE.KMX"}, {"$dx", "/D/x"},
      {"$XNAME", "$XNAME"},              {"$", "$"},                    {"A$DX", "A$DX"},
      {"", ""},
  };
  for (const auto& [name, expanded] : cases)
    EXPECT_EQ(expand_directory_shorthand(run, name), expanded) << name;

  // A directory that is not set expands to nothing, so the shorthand is still dropped and the name
  // becomes a relative one.
  rivuvu::Run unset;
  EXPECT_EQ(expand_directory_shorthand(unset, "$DMANUAL.KMX"), "MANUAL.KMX");
}

// A run started in a fresh folder, whose work directory is WORK in it.
class CatCommands : public ::testing::Test {
 protected:
  CatCommands() : cwd_(dir_.path()) {
    run_.console = &console_;
    run_.start_dir = dir_.path();
    run_.settings.work_dir = dir_ / "WORK/";
    run_.settings.card_dir = dir_ / "CARDS/";
    ::mkdir((dir_ / "WORK").c_str(), 0755);
    ::mkdir((dir_ / "CARDS").c_str(), 0755);
    // The only input card file there is; the other input names in these tests are missing on
    // purpose.
    test::write_file(dir_ / "A.KMX", crlf("^CS000\n"));
  }

  void line(const std::string& text) { carry_out_cat_line(run_, text, text); }

  // Expects the line to fail as a faulty command.
  void expect_faulty(const std::string& text) {
    test::expect_fatal(ErrorKind::Else, sj("指定ミス"), [&] { line(text); }, text);
  }

  // dir_ must stay declared before cwd_, which is built from its path; members are destroyed in
  // reverse, so cwd_ goes while the folder object still exists.
  TempDir dir_;
  test::ScopedCwd cwd_;
  platform::MemoryConsole console_;
  rivuvu::Run run_;
};

TEST_F(CatCommands, TheOutputNameIsAllAfterTheFirstGreaterThanSign) {
  RIVUVU_POSIX_ONLY("'>' can be in no Windows file name: the output is a FileOpen error there");
  // The second ">" and the comma after the first one belong to the output name, while the blanks
  // around names are dropped. The missing B.KMX is only reported and the merge goes on.
  line("CAT = A.KMX , B.KMX > X,Y>Z");
  EXPECT_TRUE(test::file_exists(dir_ / "X,Y>Z"));
  EXPECT_EQ(run_.job.card_path, "X,Y>Z");
  EXPECT_NE(console_.err_text.find("B.KMX is not found.\n"), std::string::npos);
}

TEST_F(CatCommands, TheCardFilePathIsTheExpandedOutputName) {
  line("CAT=A.KMX>$HALL.KMX");
  EXPECT_EQ(run_.job.card_path, dir_ / "CARDS/ALL.KMX");
  EXPECT_TRUE(test::file_exists(dir_ / "CARDS/ALL.KMX"));
}

TEST_F(CatCommands, RunsInTheStartDirectoryAndLeavesTheWorkDirectoryCurrent) {
  // Started elsewhere: the names are still taken from the start directory.
  platform::change_directory(dir_ / "CARDS");
  line("CAT=A.KMX>ALL.KMX");
  EXPECT_TRUE(test::file_exists(dir_ / "ALL.KMX"));
  // The command leaves neither CARDS, where it was called, nor the start directory current.
  EXPECT_EQ(platform::current_directory(), dir_ / "WORK");
}

TEST_F(CatCommands, AMergeWithoutOutputNameIsRefusedBeforeAnythingHappens) {
  // The three ways to lack an output name: no ">", nothing after it, and no names at all.
  for (const char* text : {"CAT=A.KMX", "CAT=A.KMX>", "CAT="}) {
    expect_faulty(text);
    EXPECT_FALSE(run_.job.card_path.has_value()) << text;
  }
  EXPECT_EQ(console_.err_text, "");
  EXPECT_EQ(test::list_dir(dir_.path()), (std::vector<std::string>{"A.KMX", "CARDS", "WORK"}));
}

TEST_F(CatCommands, TakesNineNamesAndRefusesATenth) {
  // Names 1 to 8 do not exist, so the ninth is the one that brings a card.
  line("CAT=1,2,3,4,5,6,7,8,A.KMX>NINE.KMX");
  EXPECT_TRUE(test::file_exists(dir_ / "NINE.KMX"));
  // The first two names exist and must survive, which shows that the names are counted before any
  // file is deleted.
  expect_faulty("DEL=NINE.KMX,A.KMX,3,4,5,6,7,8,9,10");
  expect_faulty("CAT=1,2,3,4,5,6,7,8,9,A.KMX>TEN.KMX");
  EXPECT_TRUE(test::file_exists(dir_ / "NINE.KMX"));
  EXPECT_TRUE(test::file_exists(dir_ / "A.KMX"));
  EXPECT_FALSE(test::file_exists(dir_ / "TEN.KMX"));
}

TEST_F(CatCommands, OtherLinesDoNothing) {
  line("COPY=A.KMX>B.KMX");
  // Beginning with CAT is not enough to make a line a command.
  line("CATALOG");
  EXPECT_EQ(console_.err_text, "");
  EXPECT_EQ(test::list_dir(dir_.path()), (std::vector<std::string>{"A.KMX", "CARDS", "WORK"}));
}

}  // namespace
}  // namespace rivuvu
