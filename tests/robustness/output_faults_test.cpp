// Outputs that cannot be written: a folder that is read-only and an output
// path that names a folder, for the card file, the source card file and a
// merge's output. The run ends with a FileOpen error naming the file; what
// was there stays as it was, and no temporary file is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "robustness/scratch_mount.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::list_dir;
using test::read_file;
using test::TempDir;
using test::write_file;

const std::string kEarlier = "earlier file of this name\r\n";

struct OutputCase {
  const char* what;
  std::string job;
  std::string output;      // relative to the start folder, as the host names it
  std::string error_path;  // as the error line names it
};

// Each output in turn lies in the folder "out"; the others go to the start
// folder.
std::vector<OutputCase> outputs_in_out_folder() {
  const std::string convert = "@CONFIG\nDOC=doc.txt\n";
  const std::string patterns = "@TOP\n#\n";
  return {
      {"the card file", crlf(convert + "KMX=out/card.kmx\n" + patterns), "out/CARD.KMX", "OUT/CARD.KMX"},
      {"the source card file", crlf(convert + "KMX=card.kmx\nSRC=out/card.src\n" + patterns),
       "out/CARD.SRC", "OUT/CARD.SRC"},
      {"a merge's output", crlf("@CAT\nCAT=a.kmx>out/all.kmx\n"), "out/ALL.KMX", "OUT/ALL.KMX"},
  };
}

void write_inputs(const TempDir& dir) {
  write_file(dir / "doc.txt", crlf("#top\ntext\n#next\nmore text\n"));
  write_file(dir / "A.KMX", crlf("#Filename:A.DOC\n\n^CS000\n\ntext\n^CE\n"));
  write_file(dir / "job.txt", "");
}

const std::vector<std::string> kInputs = {"A.KMX", "doc.txt", "job.txt", "out"};

TEST(OutputFaults, AReadOnlyFolderKeepsItsFileAndTheRunFails) {
  RIVUVU_POSIX_ONLY("a folder is made read-only by an access list on Windows, not by its read-only "
                    "attribute; WindowsReadOnly.AReadOnlyDriveKeepsItsFileAndTheRunFails has the case");
  for (const OutputCase& c : outputs_in_out_folder()) {
    TempDir dir;
    const std::string out = dir / "out";
    ::mkdir(out.c_str(), 0755);
    std::optional<test::ScratchMount> mount;
    if (test::can_mount()) mount.emplace(out, 64 * 1024);
    write_file(dir / c.output, kEarlier);
    // A read-only file system holds even against root; file rights only
    // against other users.
    if (mount && mount->mounted()) {
      ASSERT_TRUE(mount->make_read_only());
    } else if (::geteuid() != 0) {
      ::chmod(out.c_str(), 0555);
    } else {
      GTEST_SKIP() << "root ignores file rights and this host allows no read-only mount";
    }
    write_inputs(dir);
    write_file(dir / "job.txt", c.job);
    const auto r = test::run_rivuvu({"job.txt"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 4) << c.what << "\n" << r.err;
    // The host's reason follows the error line.
    const int reason = mount && mount->mounted() ? EROFS : EACCES;
    EXPECT_TRUE(test::ends_with_error_and_reason(r.err, "ERR:FileOpen " + c.error_path + "\n", reason))
        << c.what << "\n"
        << r.err;
    EXPECT_EQ(read_file(dir / c.output), kEarlier) << c.what;
    EXPECT_EQ(list_dir(out), std::vector<std::string>{std::filesystem::path(c.output).filename().string()}) << c.what;
    EXPECT_EQ(list_dir(dir.path()), kInputs) << c.what << ": an output or temporary file was left";
  }
}

TEST(OutputFaults, AnOutputPathThatIsAFolderIsAFileOpenError) {
  for (const OutputCase& c : outputs_in_out_folder()) {
    TempDir dir;
    ::mkdir((dir / "out").c_str(), 0755);
    const std::string folder = dir / c.output;
    ::mkdir(folder.c_str(), 0755);
    write_file(folder + "/inside", kEarlier);
    write_inputs(dir);
    write_file(dir / "job.txt", c.job);
    const auto r = test::run_rivuvu({"job.txt"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 4) << c.what << "\n" << r.err;
    EXPECT_TRUE(test::ends_with_error_and_reason(r.err, "ERR:FileOpen " + c.error_path + "\n", EISDIR))
        << c.what << "\n"
        << r.err;
    EXPECT_EQ(read_file(folder + "/inside"), kEarlier) << c.what;
    EXPECT_EQ(list_dir(dir / "out"), std::vector<std::string>{std::filesystem::path(c.output).filename().string()}) << c.what;
    EXPECT_EQ(list_dir(dir.path()), kInputs) << c.what << ": an output or temporary file was left";
  }
}

}  // namespace
}  // namespace rivuvu
