// A UTF-8 document on a disk that has no room: it is transcoded as each
// pass reads it and copied nowhere, so a full work folder changes nothing
// (the run gives the card file of its Shift-JIS twin), and a card file that
// does not fit ends the run as for any document: a FileOpen error naming
// the card file, status 4, the earlier card file as it was and nothing
// left. The full disk is a small tmpfs as the work folder where the test
// may mount one, and a limit on the size of the files the program writes
// everywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "robustness/scratch_mount.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::sj;
using test::TempDir;

enum class Disk { Tmpfs, FileSizeLimit };

constexpr size_t kTmpfsBytes = 64 * 1024;
constexpr long long kFileSizeLimit = 64 * 1024;
const std::string kEarlier = "earlier card file\r\n";
const std::string kJob = crlf("@CONFIG\nDOC=doc.txt\nKMX=out.kmx\n@TOP\n■\n");

// About 400 KB of UTF-8, some 270 KB as CP932.
std::string big_document() {
  std::string doc;
  for (int h = 0; h < 200; ++h) {
    doc += "■見出し " + std::to_string(h) + "\n";
    for (int l = 0; l < 9; ++l) doc += "日本語の本文がここに続きます。日本語の本文がここに続きます。\n";
  }
  return crlf(doc);
}

// The card file that the Shift-JIS twin of the document gives.
std::string twin_card_file() {
  TempDir dir;
  test::write_file(dir / "doc.txt", sj(big_document()));
  test::write_file(dir / "job.txt", kJob);
  const test::RunResult r = test::run_rivuvu({"job.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  return test::read_file(dir / "out.kmx");
}

class Utf8FullDisk : public ::testing::TestWithParam<Disk> {};

TEST_P(Utf8FullDisk, NothingIsCopiedAndOnlyTheOutputsNeedRoom) {
  if (GetParam() == Disk::Tmpfs && !test::can_mount())
    GTEST_SKIP() << "this host allows no mounts; the file size limit stands in for a full disk";
  TempDir dir;
  const std::string start = std::filesystem::canonical(dir.path()).string();
  const std::string full = start + "/full";
  ::mkdir(full.c_str(), 0755);
  std::optional<test::ScratchMount> mount;
  test::RunOptions opts{.cwd = start};
  if (GetParam() == Disk::Tmpfs) {
    mount.emplace(full, kTmpfsBytes);
    ASSERT_TRUE(mount->mounted());
    ::mkdir((start + "/bin").c_str(), 0755);
    opts.binary = test::copy_binary_to(start + "/bin");
    test::write_file(start + "/bin/rivuvu.DEF", crlf("TMP=" + start + "/full/\n"));
  } else {
    opts.file_size_limit = kFileSizeLimit;
  }
  test::write_file(start + "/doc.txt", big_document());
  test::write_file(start + "/job.txt", kJob);
  test::write_file(start + "/OUT.KMX", kEarlier);
  const std::vector<std::string> before = test::list_dir(start);

  const test::RunResult r = test::run_rivuvu({"job.txt"}, opts);
  if (GetParam() == Disk::Tmpfs) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(test::read_file(start + "/OUT.KMX") == twin_card_file());
  } else {
    EXPECT_EQ(r.status, 4) << r.err;
    const std::string last_line = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_TRUE(last_line.ends_with("ERR:FileOpen OUT.KMX\n")) << r.err;
    EXPECT_TRUE(test::read_file(start + "/OUT.KMX") == kEarlier);
  }
  EXPECT_EQ(test::list_dir(start), before) << "a file was left";
  EXPECT_TRUE(test::list_dir(full).empty()) << "a file was left in the work folder";
}

INSTANTIATE_TEST_SUITE_P(Disks, Utf8FullDisk, ::testing::Values(Disk::Tmpfs, Disk::FileSizeLimit),
                         [](const auto& info) {
                           return info.param == Disk::Tmpfs ? std::string("Tmpfs") : std::string("FileSizeLimit");
                         });

}  // namespace
}  // namespace rivuvu
