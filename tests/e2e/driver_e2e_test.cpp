// The program as a user runs it: banner, arguments, jobs and the question
// between them, the settings file beside the executable, exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "driver/job_loop.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::run_rivuvu;
using test::sj;
using test::TempDir;

// Adjacent literals join here at compile time, so the expected banner follows the RIVUVU_VERSION
// macro. The tests compare standard error from its first byte, which makes the leading newline and
// the blank line at the end part of the expected text.
const std::string kBanner = "\nRIVuvu v" RIVUVU_VERSION "  (C) 2026 the RIVuvu developers\n\n";
// Into a pipe: no colours.
const std::string kQuestion = "Continue? ([y]/n) ";

// Ends the output of a wrong job file command line. An option that exists but has the wrong
// operands prints its own usage line instead, as the last group of cases below shows.
const std::string kUsageLine = "Usage: rivuvu JOBFILE (rivuvu --help for more)\n";

// The comparisons are exact: status 2, nothing on standard output, and the full error text. The
// unchanged folder listing shows that nothing was converted before the arguments were refused.
TEST(Driver, AWrongCommandLineIsAParameterErrorWithTheUsageLine) {
  TempDir dir;
  // This job and its document could really be converted, so a run that took a.job and ignored the
  // second argument would leave an a.kmx behind and fail the listing check.
  test::write_file(dir / "a.job", crlf("@CONFIG\nDOC=doc.txt\nKMX=a.kmx\n"));
  test::write_file(dir / "doc.txt", crlf("text\n"));
  struct Case {
    std::vector<std::string> args;
    std::string err;  // after the banner, for a job file's command line
  };
  // The space before the newline belongs to the expected text. The detail in parentheses, where
  // there is one, comes on the next line, indented by five spaces.
  const std::string parameter = "ERR:Parameter \n";
  const std::vector<Case> cases = {
      {{}, kBanner + parameter + kUsageLine},
      {{"a.job", "b.job"}, kBanner + parameter + "     (b.job: one job file at a time)\n" + kUsageLine},
      {{"a.job", "--help"}, kBanner + parameter + "     (--help: one job file at a time)\n" + kUsageLine},
      {{"-x"}, kBanner + parameter + "     (-x: no such option)\n" + kUsageLine},
      {{"--bogus"}, kBanner + parameter + "     (--bogus: no such option)\n" + kUsageLine},
      {{"--"}, kBanner + parameter + "     (--: no such option)\n" + kUsageLine},
      {{"-a.job"}, kBanner + parameter + "     (-a.job: no such option)\n" + kUsageLine},
      // The nearest option is named.
      {{"-help"}, kBanner + parameter + "     (-help: no such option; did you mean --help?)\n" + kUsageLine},
      {{"--htm", "a.kmx", "site"}, kBanner + parameter + "     (--htm: no such option; did you mean --html?)\n" + kUsageLine},
      {{"--chek", "a.kmx"}, kBanner + parameter + "     (--chek: no such option; did you mean --check?)\n" + kUsageLine},
      {{"--INIT", "doc.txt"}, kBanner + parameter + "     (--INIT: no such option; did you mean --init?)\n" + kUsageLine},
      {{"-v"}, kBanner + parameter + "     (-v: no such option; did you mean -V?)\n" + kUsageLine},
      {{"--compil", "a.kmx"},
       kBanner + parameter + "     (--compil: no such option; did you mean --compile?)\n" + kUsageLine},
      // An option with operands it does not take: its own usage line, no banner.
      {{"--help", "a.job"}, parameter + "     (--help takes no operand)\nUsage: rivuvu --help\n"},
      {{"-V", "a.job"}, parameter + "     (-V takes no operand)\nUsage: rivuvu --version\n"},
      {{"--check"}, parameter + "     (--check needs at least one FILE)\nUsage: rivuvu --check FILE...\n"},
      {{"--html", "a.kmx"}, parameter + "     (--html needs FILE and DIR)\nUsage: rivuvu --html FILE DIR\n"},
      {{"--init"}, parameter + "     (--init needs DOC and at most a JOBFILE)\nUsage: rivuvu --init DOC [JOBFILE]\n"},
      {{"--init", "a", "b", "c"},
       parameter + "     (--init needs DOC and at most a JOBFILE)\nUsage: rivuvu --init DOC [JOBFILE]\n"},
      {{"--compile"}, parameter + "     (--compile needs FILE and at most an OUT)\nUsage: rivuvu --compile FILE [OUT]\n"},
      {{"--compile", "a", "b", "c"},
       parameter + "     (--compile needs FILE and at most an OUT)\nUsage: rivuvu --compile FILE [OUT]\n"},
  };
  for (const auto& c : cases) {
    auto r = run_rivuvu(c.args, {.cwd = dir.path()});
    // The case without arguments has no first element to read, so it needs a label of its own.
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"a.job", "doc.txt"})) << shown;
  }
}

// Asked for by name, the help and version texts are results and not errors: status 0, standard
// error empty and therefore no banner there.
TEST(Driver, HelpAndVersionInBothFormsGoToStandardOutput) {
  for (const char* option : {"-h", "--help"}) {
    auto help = run_rivuvu({option});
    EXPECT_EQ(help.status, 0) << option;
    EXPECT_EQ(help.err, "") << option;
    for (const char* part : {"Usage: rivuvu JOBFILE\n", "rivuvu --init DOC [JOBFILE]\n", "rivuvu --compile FILE [OUT]\n", "UTF-8 or Shift-JIS",
                             "-h, --help", "-V, --version", "./-name", "Exit status, the same for every command:",
                             "man rivuvu", "README.md", "rivuvu.DEF\n"})
      EXPECT_NE(help.out.find(part), std::string::npos) << option << ": " << part;
  }
  for (const char* option : {"-V", "--version"}) {
    auto version = run_rivuvu({option});
    EXPECT_EQ(version.status, 0) << option;
    EXPECT_EQ(version.out, "RIVuvu v" RIVUVU_VERSION "\n") << option;
    EXPECT_EQ(version.err, "") << option;
  }
}

// A leading "-" makes an argument an option, as "-a.job" in the cases above shows. Putting "./" in
// front makes the same kind of name a job file again.
TEST(Driver, JobFilesWhoseNamesLookLikeOptions) {
  TempDir dir;
  test::write_file(dir / "-dash.job", crlf("dash\n"));
  auto dash = run_rivuvu({"./-dash.job"}, {.cwd = dir.path()});
  EXPECT_EQ(dash.status, 0);
  // A job of plain text echoes its line and then an empty line, and the program ends with
  // "\nFin.\n". That gives the three newlines in a row after "dash".
  EXPECT_EQ(dash.err, kBanner + "dash\n\n\nFin.\n");
  // A lone "-" is a file name like any other.
  auto lone = run_rivuvu({"-"}, {.cwd = dir.path()});
  EXPECT_EQ(lone.status, 4);
  EXPECT_TRUE(test::ends_with_error_and_reason(lone.err, kBanner + "ERR:FileOpen -\n", ENOENT)) << lone.err;
}

// The error line, then the host's reason on a line of its own.
TEST(Driver, AJobFileThatCannotBeReadIsFileOpenWithStatus4AndTheReason) {
  TempDir dir;
  ::mkdir((dir / "folder.job").c_str(), 0755);
  // Both names give the same error line and status, and differ in the reason: ENOENT for a name
  // that does not exist, EISDIR for one that is a folder.
  for (const auto& [name, error] : {std::pair{"nothing.job", ENOENT}, std::pair{"folder.job", EISDIR}}) {
    auto r = run_rivuvu({name}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 4) << name;
    EXPECT_TRUE(test::ends_with_error_and_reason(r.err, kBanner + "ERR:FileOpen " + name + "\n", error)) << r.err;
  }
}

// @NEXT splits the file into two jobs, and the question comes between them. The answer decides
// whether "second" is printed.
TEST(Driver, AsksBetweenJobsAndStopsOnNo) {
  TempDir dir;
  test::write_file(dir / "two.job", crlf("first\n@NEXT\nsecond\n"));
  // A single "n" with no newline after it is enough of an answer. The program writes the word "No"
  // itself, and stopping this way is a normal end: status 0 and the closing "Fin.".
  auto no = run_rivuvu({"two.job"}, {.cwd = dir.path(), .stdin_bytes = "n"});
  EXPECT_EQ(no.status, 0);
  EXPECT_EQ(no.err, kBanner + "first\n\n" + kQuestion + "No\n" + "\nFin.\n");

  auto yes = run_rivuvu({"two.job"}, {.cwd = dir.path(), .stdin_bytes = "y"});
  EXPECT_EQ(yes.status, 0);
  // After "Yes" the second job prints its line and an empty line, just as the first did, and the
  // closing newline and "Fin." follow.
  EXPECT_EQ(yes.err, kBanner + "first\n\n" + kQuestion + "Yes\n" + "second\n\n" + "\nFin.\n");

  // The end of input counts as Enter: yes.
  auto eof = run_rivuvu({"two.job"}, {.cwd = dir.path()});
  EXPECT_EQ(eof.err, yes.err);
}

// Settings are looked for beside the executable, so the test runs a copy of the program from its
// own folder instead of writing next to the built one.
TEST(Driver, SettingsBesideTheExecutableTurnTheQuestionOff) {
  TempDir dir;
  std::string binary = test::copy_binary_to(dir.path());
  test::write_file(dir / "rivuvu.def", crlf("CONTINUE=0\n"));
  test::write_file(dir / "two.job", crlf("first\n@NEXT\nsecond\n"));
  // The "n" on standard input is there to catch a question that is still asked: it would stop the
  // run before "second", which the expected text contains.
  auto r = run_rivuvu({"two.job"}, {.cwd = dir.path(), .stdin_bytes = "n", .binary = binary});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner + "first\n\nsecond\n\n\nFin.\n");
}

// Whether a settings file was read shows in the question: the files in the configuration folders
// say CONTINUE=0, which leaves it out. Standard input is empty, so a question that is asked gets
// "Yes" and both outcomes still run both jobs.
TEST(Driver, WithoutASettingsFileBesideTheProgramTheConfigurationFolderHasIt) {
  RIVUVU_POSIX_ONLY("XDG_CONFIG_HOME and HOME; Windows reads %APPDATA% (WindowsHost.SettingsInAppData)");
  TempDir dir;
  test::write_file(dir / "two.job", crlf("first\n@NEXT\nsecond\n"));
  ::mkdir((dir / "xdg").c_str(), 0755);
  ::mkdir((dir / "xdg/RIVUVU").c_str(), 0755);
  // The folder and the file are spelled in mixed case on purpose, since the lookup must find them
  // whatever their case.
  test::write_file(dir / "xdg/RIVUVU/Rivuvu.DEF", crlf("CONTINUE=0\n"));
  ::mkdir((dir / "home").c_str(), 0755);
  ::mkdir((dir / "home/.config").c_str(), 0755);
  ::mkdir((dir / "home/.config/rivuvu").c_str(), 0755);
  test::write_file(dir / "home/.config/rivuvu/rivuvu.def", crlf("CONTINUE=0\n"));
  ::mkdir((dir / "unreadable").c_str(), 0755);
  ::mkdir((dir / "unreadable/rivuvu").c_str(), 0755);
  ::mkdir((dir / "unreadable/rivuvu/rivuvu.def").c_str(), 0755);  // a folder: not a file
  // The two expected texts differ just in the question and its "Yes"; the jobs' own output is the
  // same.
  const std::string asked = kBanner + "first\n\n" + kQuestion + "Yes\n" + "second\n\n\nFin.\n";
  const std::string not_asked = kBanner + "first\n\nsecond\n\n\nFin.\n";
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    // A reference to asked or not_asked above, so those two strings must outlive the list of
    // cases.
    const std::string& err;
  };
  const std::vector<Case> cases = {
      {"XDG_CONFIG_HOME, in any case", {{"XDG_CONFIG_HOME", dir / "xdg"}}, not_asked},
      {"HOME when XDG_CONFIG_HOME is unset", {{"HOME", dir / "home"}}, not_asked},
      {"HOME when XDG_CONFIG_HOME is empty", {{"HOME", dir / "home"}, {"XDG_CONFIG_HOME", ""}},
       not_asked},
      {"HOME when XDG_CONFIG_HOME is relative", {{"HOME", dir / "home"}, {"XDG_CONFIG_HOME", "xdg"}},
       not_asked},
      {"a settings file that cannot be read", {{"XDG_CONFIG_HOME", dir / "unreadable"}}, asked},
      {"no configuration folder", {}, asked},
  };
  for (const auto& c : cases) {
    auto r = run_rivuvu({"two.job"}, {.cwd = dir.path(), .env = c.env});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  // --help names the file that a run reads.
  auto help = run_rivuvu({"--help"}, {.env = {{"XDG_CONFIG_HOME", dir / "xdg"}}});
  // The path is shown as it is spelled on disk, RIVUVU/Rivuvu.DEF, so the user sees the name of
  // the real file.
  EXPECT_NE(help.out.find("This run reads: " + dir.path() + "/xdg/RIVUVU/Rivuvu.DEF\n"),
            std::string::npos)
      << help.out;

  // The file beside the program comes first.
  std::string binary = test::copy_binary_to(dir.path());
  // The two files now disagree: CONTINUE=1 beside the program, CONTINUE=0 in the configuration
  // folder. The question appears, so the one beside the program was used.
  test::write_file(dir / "rivuvu.def", crlf("CONTINUE=1\n"));
  auto beside = run_rivuvu({"two.job"}, {.cwd = dir.path(), .binary = binary,
                                         .env = {{"XDG_CONFIG_HOME", dir / "xdg"}}});
  EXPECT_EQ(beside.err, asked);
}

// Lines count from 1 over the job file. DOCUMENT= is not taken for DOC=, so the job has no
// document and is reported as having done nothing. These are notices and not errors, and the
// status stays 0.
TEST(Driver, LinesThatDoNothingAreShownWithTheirNumbers) {
  TempDir dir;
  test::write_file(dir / "doc.txt", crlf("text\n"));
  test::write_file(dir / "w.job", crlf("@CONFG\n@CONFIG\nDOCUMENT=doc.txt\nKMX=w.kmx\n@TOP x\n"));
  auto r = run_rivuvu({"w.job"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner +
                       "注意:ジョブファイルの 1 行目 \"@CONFG\" は知らない見出しなので読み飛ばしました.\n"
                       "     (@CONFIG のことですか?)\n"
                       "\n"
                       "注意:ジョブファイルの 3 行目 \"DOCUMENT=doc.txt\" は知らないキーなので読み飛ばしました.\n"
                       "     (DOC= のことですか?)\n"
                       "注意:ジョブファイルの 5 行目 \"@TOP x\" の見出しの後ろは使われません.\n"
                       "\n"
                       "注意:ジョブ 1 は何もしませんでした (DOC= も CAT= もありません).\n"
                       "\nFin.\n");
}

TEST(Driver, CommentsReachAUtf8ConsoleAsUtf8) {
  TempDir dir;
  // A line longer than one read, split inside a double-byte character.
  std::string comment = std::string(1022, '-') + "日本語のテキスト";
  // The file holds Shift-JIS while the expected text stays UTF-8. The 1022 dashes and the first
  // character's lead byte make 1023 bytes, so its second byte comes with the next read and the two
  // must be joined before they are converted.
  test::write_file(dir / "c.job", crlf(sj(comment) + "\n"));
  // The output must be UTF-8 under both locales, so the plain "C" locale may not switch the
  // console to another encoding.
  for (const char* locale : {"C.UTF-8", "C"}) {
    auto r = run_rivuvu({"c.job"}, {.cwd = dir.path(), .env = {{"LC_ALL", locale}}});
    EXPECT_EQ(r.err, kBanner + comment + "\n\n\nFin.\n") << locale;
  }
}

TEST(Driver, JobWithADocumentPrintsSourceAndDestination) {
  TempDir dir;
  std::string binary = test::copy_binary_to(dir.path());
  // The settings say OUT/ and SRC/, but the folders made below are out and src: the outputs must
  // reach them although the case differs.
  test::write_file(dir / "rivuvu.def", crlf("KMXDIR=OUT/\nSRCDIR=SRC/\n"));
  ::mkdir((dir / "out").c_str(), 0755);
  ::mkdir((dir / "src").c_str(), 0755);
  test::write_file(dir / "doc.txt", crlf("text\n"));
  test::write_file(dir / "d.job", crlf("@CONFIG\nDOC=doc.txt\nKMX=d.kmx\nSRC=d.src\n"));
  auto r = run_rivuvu({"d.job"}, {.cwd = dir.path(), .binary = binary});
  EXPECT_EQ(r.status, 0);
  // The document is shown with the start folder in front of it, the outputs with the folders from
  // the settings. File names appear in capitals, however the job spells them.
  std::string head = kBanner + "\n\n" + "変換元: " + dir.path() + test::kSep + "DOC.TXT\n" +
                     "変換先: OUT/D.KMX\n" + "        SRC/D.SRC\n\n";
  // The start and the end are compared and the conversion's own messages between them are left
  // open. Six is the length of "\nFin.\n".
  EXPECT_EQ(r.err.substr(0, head.size()), head);
  EXPECT_EQ(r.err.substr(r.err.size() - 6), "\nFin.\n");
}

// The program runs inside the test process here, because the current folder of a child process
// could not be checked after it ended. The missing document forces the fatal error while TMP=
// names another folder to work in.
TEST(Driver, FatalErrorInTheWorkDirectoryReturnsToTheStart) {
  TempDir dir;
  ::mkdir((dir / "work").c_str(), 0755);
  test::write_file(dir / "rivuvu.def", crlf("TMP=" + dir.path() + "/WORK/\n"));
  test::write_file(dir / "m.job", crlf("@CONFIG\nDOC=missing.txt\nKMX=m.kmx\n"));
  // m.job is given without a folder, so the temporary folder must be the current one before the
  // run starts.
  test::ScopedCwd in(dir.path());
  platform::MemoryConsole console;
  rivuvu::Run run;
  // The run holds a pointer to the console, so the console is declared first and outlives it. Both
  // this and the settings path must be set before the call below.
  run.console = &console;
  run.settings_path = dir / "rivuvu.def";
  int status = run_program_guarded(run, {"m.job"});
  EXPECT_EQ(status, 4);
  EXPECT_NE(console.err_text.find("ERR:FileOpen "), std::string::npos);
  char cwd[PATH_MAX];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  // getcwd gives the path with symbolic links resolved, so the comparison relies on dir.path()
  // having none in it.
  EXPECT_EQ(std::string(cwd), dir.path());
}

}  // namespace
}  // namespace rivuvu
