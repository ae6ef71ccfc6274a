// A disk that fills while an output is written: the card file, the source
// card file and a merge's output, written straight or copied behind its
// head. The run must end with
// a FileOpen error naming the file, a non-zero status, the earlier file of
// that name as it was and no temporary file beside it.
//
// The disk is a small tmpfs where the test may mount one, and a limit on the
// size of the files the program writes (which the host then refuses as a
// full disk) everywhere; both are run where both are possible.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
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
using test::RunResult;
using test::TempDir;
using test::write_file;

enum class Disk { Tmpfs, FileSizeLimit };

// Room on the small tmpfs: far less than any of the outputs below.
constexpr size_t kTmpfsBytes = 64 * 1024;
const std::string kEarlier = "earlier file of this name\r\n";

// A document of about 300 KB: 400 headings, each with lines of text, so
// that the source card file (numbers in brackets) is larger than the card
// file.
std::string big_document() {
  std::string doc;
  for (int h = 0; h < 400; ++h) {
    doc += "#heading " + std::to_string(h) + "\n";
    for (int l = 0; l < 9; ++l) doc += std::string(78, static_cast<char>('a' + l)) + "\n";
  }
  return crlf(doc);
}

// A card file of about 150 KB with `cards` cards.
std::string big_card_file(int cards) {
  std::string file = "#Filename:X.DOC\n\n";
  for (int c = 0; c < cards; ++c) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", c);
    file += std::string("^CS") + number + "\n\n";
    for (int l = 0; l < 20; ++l) file += std::string(70, 'x') + " ^LC" + number + "here^E\n";
    file += "^CE\n";
  }
  return crlf(file);
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The folders of one run: the start folder with the job, the document and
// the merge inputs, and inside it "full", the folder whose disk fills.
class Workspace {
 public:
  explicit Workspace(Disk disk) : full_(dir_ / "full") {
    ::mkdir(full_.c_str(), 0755);
    if (disk == Disk::Tmpfs) mount_.emplace(full_, kTmpfsBytes);
    start_ = std::filesystem::canonical(dir_.path()).string();
  }
  bool mounted() const { return mount_ && mount_->mounted(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  const std::string& full() const { return full_; }
  const std::string& start() const { return start_; }

 private:
  TempDir dir_;
  std::string full_, start_;
  std::optional<test::ScratchMount> mount_;
};

struct FullDiskCase {
  const char* what;
  std::string job;          // the job file
  std::string settings;     // the settings file beside the program; empty for none
  std::string survivor;     // the earlier file that must survive, relative to the start folder
  std::string error_path;   // as the error line names it; "$START" stands for the start folder
  // The file size limit for the given sizes of the card file, the source
  // card file and a merge's output, and of its inputs together.
  long long (*limit)(long long cards, long long source, long long merged, long long inputs);
};

const std::string kConvert = "@CONFIG\nDOC=doc.txt\n";
const std::string kPatterns = "@TOP\n#\n";

std::vector<FullDiskCase> cases() {
  return {
      {"the card file", crlf(kConvert + "KMX=full/out.kmx\n" + kPatterns), "", "full/out.kmx",
       "FULL/OUT.KMX", [](long long c, long long, long long, long long) { return c / 2; }},
      {"the source card file", crlf(kConvert + "KMX=out.kmx\nSRC=full/out.src\n" + kPatterns), "",
       "full/out.src", "FULL/OUT.SRC",
       // The card file fits, the larger source card file does not.
       [](long long c, long long s, long long, long long) { return (c + s) / 2; }},
      {"a merge's output", crlf("@CAT\nCAT=a.kmx,b.kmx>full/all.kmx\n"), "", "full/all.kmx",
       "FULL/ALL.KMX",
       // Between the inputs' size and the output's.
       [](long long, long long, long long m, long long i) { return (m + i) / 2; }},
      // An input not found leaves the head shorter than the room kept for
      // it: the output is copied into a second temporary file.
      {"a merge's output copied behind its head", crlf("@CAT\nCAT=a.kmx,none.kmx,b.kmx>full/all.kmx\n"), "",
       "full/all.kmx", "FULL/ALL.KMX",
       [](long long, long long, long long m, long long i) { return (m + i) / 2; }},
  };
}

std::string with_start(std::string text, const std::string& start) {
  for (size_t at; (at = text.find("$START")) != std::string::npos;) text.replace(at, 6, start);
  return text;
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Lays out the inputs and runs the job, with the file size limit when
// `limit` is not 0.
RunResult run_case(const FullDiskCase& c, Workspace& ws, long long limit) {
  write_file(ws / "doc.txt", big_document());
  write_file(ws / "A.KMX", big_card_file(40));
  write_file(ws / "B.KMX", big_card_file(30));
  write_file(ws / "job.txt", c.job);
  test::RunOptions opts;
  opts.cwd = ws.start();
  opts.file_size_limit = limit;
  if (!c.settings.empty()) {
    ::mkdir((ws / "bin").c_str(), 0755);
    opts.binary = test::copy_binary_to(ws / "bin");
    // The work folder's name is written as the settings file upper-cases it
    // anyway; the host finds it ignoring case.
    write_file(ws / "bin/rivuvu.DEF", crlf(with_start(c.settings, ws.start())));
  }
  return test::run_rivuvu({"job.txt"}, opts);
}

long long file_size(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<long long>(size);
}

class FullDisk : public ::testing::TestWithParam<Disk> {};

TEST_P(FullDisk, TheRunFailsWithThePathAndLeavesTheEarlierFile) {
  if (GetParam() == Disk::Tmpfs && !test::can_mount())
    GTEST_SKIP() << "this host allows no mounts; the file size limit stands in for a full disk";
  for (const FullDiskCase& c : cases()) {
    long long limit = 0;
    if (GetParam() == Disk::FileSizeLimit) {
      // What the outputs weigh when the disk has room.
      Workspace room(Disk::FileSizeLimit);
      FullDiskCase measure = c;
      // The merge first: the KMX= line after it names the card file.
      measure.job = crlf("@CAT\nCAT=a.kmx,b.kmx>all.kmx\n" + kConvert + "KMX=out.kmx\nSRC=out.src\n" + kPatterns);
      ASSERT_EQ(run_case(measure, room, 0).status, 0) << c.what;
      const long long cards = file_size(room / "out.kmx"), source = file_size(room / "out.src");
      const long long merged = file_size(room / "all.kmx");
      const long long inputs = file_size(room / "A.KMX") + file_size(room / "B.KMX");
      ASSERT_TRUE(cards > 0 && source > cards && merged > inputs) << c.what;
      limit = c.limit(cards, source, merged, inputs);
    }
    Workspace ws(GetParam());
    ASSERT_EQ(ws.mounted(), GetParam() == Disk::Tmpfs) << c.what;
    write_file(ws / c.survivor, kEarlier);
    const std::vector<std::string> full_before = list_dir(ws.full());
    const std::vector<std::string> start_before = list_dir(ws.start());

    const RunResult r = run_case(c, ws, limit);
    const std::string error_path = with_start(c.error_path, upper(ws.start()));
    EXPECT_EQ(r.status, 4) << c.what << "\n" << r.err;
    EXPECT_TRUE(ends_with(r.err, "ERR:FileOpen " + error_path + "\n")) << c.what << "\n" << r.err;
    EXPECT_TRUE(read_file(ws / c.survivor) == kEarlier) << c.what << ": the earlier file changed";
    EXPECT_EQ(list_dir(ws.full()), full_before) << c.what;
    std::vector<std::string> start_after = start_before;
    for (const char* added : {"A.KMX", "B.KMX", "doc.txt", "job.txt", "bin"})
      if (test::file_exists(ws / added)) start_after.push_back(added);
    std::sort(start_after.begin(), start_after.end());
    start_after.erase(std::unique(start_after.begin(), start_after.end()), start_after.end());
    EXPECT_EQ(list_dir(ws.start()), start_after) << c.what << ": a temporary file was left";
  }
}

// The web pages of a card file on a disk that fills among them: each file
// of the folder is whole or absent, an earlier page as it was or whole,
// no temporary file is left and a file of the user's is untouched.
TEST_P(FullDisk, WebPagesAreWholeOrAbsent) {
  if (GetParam() == Disk::Tmpfs && !test::can_mount())
    GTEST_SKIP() << "this host allows no mounts; the file size limit stands in for a full disk";
  Workspace ws(GetParam());
  // An earlier site of two cards, and a file of the user's beside its pages.
  write_file(ws / "small.kmx", crlf("#Filename:S.DOC\n\n^CS000\n\nsmall\n^LC001one^E\n^CE\n^CS001\n\none\n^CE\n"));
  test::RunOptions opts;
  opts.cwd = ws.start();
  ASSERT_EQ(test::run_rivuvu({"--html", "small.kmx", "full"}, opts).status, 0);
  write_file(ws.full() + "/notes.txt", kEarlier);
  write_file(ws / "c.kmx", big_card_file(40));
  // Room for each page, not for the page of all 40 cards.
  if (GetParam() == Disk::FileSizeLimit) opts.file_size_limit = 8192;
  const RunResult r = test::run_rivuvu({"--html", "c.kmx", "full"}, opts);
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("rivuvu: cannot write full/"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(ws.full() + "/notes.txt"), kEarlier);
  for (const std::string& name : list_dir(ws.full())) {
    if (name == "notes.txt") continue;
    const std::string text = read_file(ws.full() + "/" + name);
    const std::string end = name == "style.css"         ? "}\n"
                            : name == "search.js"       ? "})();\n"
                            : name == "search-index.js" ? "];\n"
                            : name == ".rivuvu-site"    ? "\n"
                                                        : "</html>\n";
    EXPECT_TRUE(name[0] != '.' || name == ".rivuvu-site") << "a temporary file was left: " << name;
    EXPECT_TRUE(ends_with(text, end)) << name << " is not whole";
  }
}

// Into a folder that does not exist yet, a full disk fails the export and
// leaves no folder, nor its build folder, beside the user's file.
TEST_P(FullDisk, ANewSiteIsWholeOrAbsent) {
  if (GetParam() == Disk::Tmpfs && !test::can_mount())
    GTEST_SKIP() << "this host allows no mounts; the file size limit stands in for a full disk";
  Workspace ws(GetParam());
  write_file(ws / "c.kmx", big_card_file(40));
  write_file(ws.full() + "/notes.txt", kEarlier);
  test::RunOptions opts;
  opts.cwd = ws.start();
  if (GetParam() == Disk::FileSizeLimit) opts.file_size_limit = 2048;
  const RunResult r = test::run_rivuvu({"--html", "c.kmx", "full/site"}, opts);
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("rivuvu: cannot write full/site/"), std::string::npos) << r.err;
  EXPECT_EQ(list_dir(ws.full()), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(read_file(ws.full() + "/notes.txt"), kEarlier);
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDisk, ::testing::Values(Disk::Tmpfs, Disk::FileSizeLimit),
                         [](const auto& info) {
                           return info.param == Disk::Tmpfs ? std::string("Tmpfs") : std::string("FileSizeLimit");
                         });

}  // namespace
}  // namespace rivuvu
