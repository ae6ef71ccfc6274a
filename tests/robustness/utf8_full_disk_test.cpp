// A disk that fills while the CP932 copy of a UTF-8 document is written:
// the run ends with a FileOpen error naming the copy, status 4, the earlier
// card file as it was and no copy left behind. The disk is a small tmpfs
// as the work folder where the test may mount one, and a limit on the size
// of the files the program writes everywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <regex>

#include "robustness/scratch_mount.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::TempDir;

enum class Disk { Tmpfs, FileSizeLimit };

constexpr size_t kTmpfsBytes = 64 * 1024;
constexpr long long kFileSizeLimit = 64 * 1024;
const std::string kEarlier = "earlier card file\r\n";

// About 400 KB of UTF-8, some 270 KB as CP932.
std::string big_utf8_document() {
  std::string doc;
  for (int h = 0; h < 200; ++h) {
    doc += "■見出し " + std::to_string(h) + "\n";
    for (int l = 0; l < 9; ++l) doc += "日本語の本文がここに続きます。日本語の本文がここに続きます。\n";
  }
  return crlf(doc);
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

class Utf8FullDisk : public ::testing::TestWithParam<Disk> {};

TEST_P(Utf8FullDisk, TheRunFailsWithTheCopysPathAndLeavesNothing) {
  if (GetParam() == Disk::Tmpfs && !test::can_mount())
    GTEST_SKIP() << "this host allows no mounts; the file size limit stands in for a full disk";
  TempDir dir;
  const std::string start = std::filesystem::canonical(dir.path()).string();
  const std::string full = start + "/full";
  ::mkdir(full.c_str(), 0755);
  std::optional<test::ScratchMount> mount;
  test::RunOptions opts{.cwd = start};
  std::string copy_folder;  // as the error line names it
  if (GetParam() == Disk::Tmpfs) {
    mount.emplace(full, kTmpfsBytes);
    ASSERT_TRUE(mount->mounted());
    ::mkdir((start + "/bin").c_str(), 0755);
    opts.binary = test::copy_binary_to(start + "/bin");
    test::write_file(start + "/bin/rivuvu.DEF", crlf("TMP=" + start + "/full/\n"));
    copy_folder = upper(start) + "/FULL/";
  } else {
    opts.file_size_limit = kFileSizeLimit;
  }
  test::write_file(start + "/doc.txt", big_utf8_document());
  test::write_file(start + "/job.txt", crlf("@CONFIG\nDOC=doc.txt\nKMX=out.kmx\n@TOP\n■\n"));
  test::write_file(start + "/OUT.KMX", kEarlier);
  const std::vector<std::string> before = test::list_dir(start);

  const test::RunResult r = test::run_rivuvu({"job.txt"}, opts);
  EXPECT_EQ(r.status, 4) << r.err;
  // The last line names the copy: its folder, DOC-, eight random letters and digits, .$$$.
  const std::string last_line = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
  const std::string head = "ERR:FileOpen " + copy_folder + "DOC-";
  EXPECT_EQ(last_line.substr(0, head.size()), head) << r.err;
  EXPECT_TRUE(std::regex_match(last_line.substr(std::min(head.size(), last_line.size())),
                               std::regex(R"([A-Z0-9]{8}\.\$\$\$\n)")))
      << r.err;
  EXPECT_TRUE(test::read_file(start + "/OUT.KMX") == kEarlier);
  EXPECT_EQ(test::list_dir(start), before) << "a copy was left";
  EXPECT_TRUE(test::list_dir(full).empty()) << "a copy was left";
}

INSTANTIATE_TEST_SUITE_P(Disks, Utf8FullDisk, ::testing::Values(Disk::Tmpfs, Disk::FileSizeLimit),
                         [](const auto& info) {
                           return info.param == Disk::Tmpfs ? std::string("Tmpfs") : std::string("FileSizeLimit");
                         });

}  // namespace
}  // namespace rivuvu
