/*
 * Checks how read_settings_file fills the run's settings from a file, and what stands when the
 * file or a key is absent. Each fixture has its own folder, which is also the start folder that
 * the default work directory is built from. Reading twice into one run shows which values carry
 * over.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::TempDir;

struct SettingsFixture {
  TempDir dir;
  platform::MemoryConsole console;
  Run run;
  SettingsFixture() {
    run.start_dir = dir.path();
    // The name is in capitals here but file() writes it in lower case, so on a case-sensitive host
    // the reader has to match it regardless of case.
    run.settings_path = dir / "RIVUVU.DEF";
    run.console = &console;
  }
  void file(const std::string& text) { test::write_file(dir / "rivuvu.def", crlf(text)); }
};

TEST(Settings, NoFileLeavesDirectoriesUnsetAndAsksBetweenJobs) {
  SettingsFixture f;
  f.run.settings.viewer_command = "kept ";
  read_settings_file(f.run);
  EXPECT_FALSE(f.run.settings.document_dir);
  EXPECT_FALSE(f.run.settings.work_dir);
  EXPECT_EQ(f.run.settings.continue_flag, 1);
  EXPECT_EQ(f.run.settings.viewer_command, "kept ");
}

TEST(Settings, ReadKeysValuesAndDefaults) {
  SettingsFixture f;
  f.file(": a comment\n"
         "docdir=/home/u/doc/ \n"
         " KMXDIR=/ignored/\n"
         "SRCDIR =/ignored/\n"
         "OUTDIR=/out/\n"
         "SRCDIR=/src/\n"
         "EDIT=TreeEd.sh /s\n"
         "ZERID=\n"
         "CONTINUE=10\n");
  read_settings_file(f.run);
  const Settings& s = f.run.settings;
  // Folder values are upper-cased and keep a trailing blank, while commands keep their case and
  // gain one blank at the end, so an empty ZERID gives a single blank. Without a TMP line,
  // work_dir falls back to the start folder.
  EXPECT_EQ(s.document_dir, "/HOME/U/DOC/ ");
  EXPECT_EQ(s.card_dir, "/OUT/");
  EXPECT_EQ(s.source_dir, "/SRC/");
  EXPECT_EQ(s.work_dir, f.dir.path() + test::kSep);
  EXPECT_EQ(s.editor_command, "TreeEd.sh /s ");
  EXPECT_EQ(s.compiler_command, " ");
  EXPECT_EQ(s.continue_flag, 1);
}

TEST(Settings, ContinueFlagIsTheFirstDigit) {
  struct Case {
    std::string line;
    bool asks;
  };
  // A CONTINUE line with no digit switches the question off, but a file without that line leaves
  // it on.
  for (const Case& c : std::vector<Case>{{"CONTINUE=1", true},
                                         {"CONTINUE=10", true},
                                         {"CONTINUE=0", false},
                                         {"CONTINUE=Y", false},
                                         {"CONTINUE=", false},
                                         {"OTHER=1", true}}) {
    SettingsFixture f;
    f.file(c.line + "\n");
    read_settings_file(f.run);
    EXPECT_EQ(f.run.settings.continue_flag == 1, c.asks) << c.line;
  }
}

TEST(Settings, ToolCommandsSurviveAReadingWithoutThem) {
  SettingsFixture f;
  f.file("ZEL=viewer\n");
  read_settings_file(f.run);
  f.file("TMP=/w\n");
  read_settings_file(f.run);
  EXPECT_EQ(f.run.settings.viewer_command, "viewer ");
  // A folder given in the file gets no separator added, unlike the default.
  EXPECT_EQ(f.run.settings.work_dir, "/W");
}

TEST(Settings, DirectoryDefaultEndsInOneSeparator) {
  SettingsFixture f;
  f.run.start_dir = "/";
  // A start folder that is already just a separator must not get a second one.
  EXPECT_EQ(directory_default(f.run), test::kSep);
  f.run.start_dir = "/home/u";
  EXPECT_EQ(directory_default(f.run), "/home/u" + test::kSep);
}

}  // namespace
}  // namespace rivuvu
