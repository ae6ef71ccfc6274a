// The installed program: cmake --install into a fresh prefix, and the Debian
// package that cpack builds from the same install rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support.h"

namespace rivuvu {
namespace {

using test::RunResult;
using test::TempDir;

// The files every installation holds, below its prefix.
const std::vector<std::string> kInstalledFiles = {
    "bin/rivuvu",
    "share/man/man1/rivuvu.1",
    "share/bash-completion/completions/rivuvu",
    "share/doc/rivuvu/README.md",
    "share/doc/rivuvu/rivuvu.def",
};

// Host tools go through the same runner as the program itself, with only the binary swapped, so
// their status, out and err are checked the same way. Each call may take up to 120 seconds.
RunResult run_host_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd = {}) {
  return test::run_rivuvu(args, {.cwd = cwd, .binary = program, .timeout_seconds = 120});
}

bool installed_on_host(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

TEST(Install, TheInstalledProgramRunsTheExampleAndItsManualPageRenders) {
  TempDir dir;
  const std::string prefix = dir / "prefix";
  auto install = run_host_program(RIVUVU_CMAKE, {"--install", RIVUVU_BUILD_DIR, "--prefix", prefix});
  // A failed install ends the test here, since the later steps run or read files below this
  // prefix.
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  for (const auto& file : kInstalledFiles)
    EXPECT_TRUE(test::file_exists(prefix + "/" + file)) << file;

  ::mkdir((dir / "work").c_str(), 0755);
  for (const char* name : {"manual.txt", "manual.job"})
    std::filesystem::copy_file(std::string(RIVUVU_EXAMPLES) + "/" + name, dir / ("work/" + std::string(name)));
  // The installed binary runs here, and its outputs are expected in the work folder because that
  // is its working directory.
  auto r = test::run_rivuvu({"manual.job"}, {.cwd = dir / "work", .binary = prefix + "/bin/rivuvu"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::read_file(dir / "work/manual.kmx").starts_with("#Filename:MANUAL.TXT\r\n"));
  EXPECT_FALSE(test::read_file(dir / "work/manual.src").empty());

  // --help points at the documents of this installation.
  auto help = test::run_rivuvu({"--help"}, {.binary = prefix + "/bin/rivuvu"});
  // The prefix is chosen only at install time, so a document path fixed when the program was built
  // would not match.
  EXPECT_NE(help.out.find(prefix + "/share/doc/rivuvu/README.md"), std::string::npos) << help.out;

  // A skip leaves the test at this point, but failures from the checks above still count.
  if (!installed_on_host("/usr/bin/man")) GTEST_SKIP() << "man is not installed";
  auto page = run_host_program("/usr/bin/man", {"-l", prefix + "/share/man/man1/rivuvu.1"});
  EXPECT_EQ(page.status, 0) << page.err;
  // man can complain on standard error and still exit with 0, so both are checked.
  EXPECT_EQ(page.err, "");
  for (const char* part : {"NAME", "rivuvu - convert", "JOB FILE", "SETTINGS FILE", "EXIT STATUS",
                           "EXAMPLES", "FILES", "XDG_CONFIG_HOME"})
    EXPECT_NE(page.out.find(part), std::string::npos) << part;
}

TEST(Install, TheDebianPackageHoldsTheProgramThePageAndTheCompletion) {
  if (!installed_on_host("/usr/bin/dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
  TempDir dir;
  // -B sends the package into the temporary folder, where the search below looks for it.
  auto pack = run_host_program(RIVUVU_CPACK, {"-G", "DEB", "--config",
                                              std::string(RIVUVU_BUILD_DIR) + "/CPackConfig.cmake",
                                              "-B", dir.path()},
                               RIVUVU_BUILD_DIR);
  ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
  std::string deb;
  for (const auto& name : test::list_dir(dir.path()))
    if (name.ends_with(".deb")) deb = dir / name;
  ASSERT_FALSE(deb.empty()) << pack.out;
  auto contents = run_host_program("/usr/bin/dpkg-deb", {"-c", deb});
  ASSERT_EQ(contents.status, 0) << contents.err;
  // The listing ends a regular file's entry with its path, so the line feed anchors the match:
  // "./usr/bin/rivuvu\n" is not met by a longer name that merely begins the same way.
  for (const auto& file : kInstalledFiles)
    EXPECT_NE(contents.out.find("./usr/" + file + "\n"), std::string::npos) << file;
}

}  // namespace
}  // namespace rivuvu
