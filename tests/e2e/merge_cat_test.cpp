// @CAT jobs through the real binary: merges and deletions as a user writes
// them, their messages, and what a failing merge leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::read_file;
using test::run_rivuvu;
using test::TempDir;
using test::write_file;

const std::string kFixtures = std::string(RIVUVU_FIXTURES) + "/merge/";
// Seven backspaces, seven blanks and seven backspaces: "wait..." is seven characters long, so this
// wipes it and puts the cursor back at its start.
const std::string kWaitErasure = "\b\b\b\b\b\b\b       \b\b\b\b\b\b\b";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A folder holding the two example inputs and a job file of the given
// @CAT lines.
struct CatJob {
  // The member dir is built before this body runs, so the folder exists by the first write. Each
  // line passed in must end in "\n", which crlf turns into the job file's line ends.
  explicit CatJob(const std::string& cat_lines) {
    write_file(dir / "A.KMX", read_file(kFixtures + "A.KMX"));
    write_file(dir / "B.KMX", read_file(kFixtures + "B.KMX"));
    write_file(dir / "JOB.TXT", crlf("@CAT\n" + cat_lines));
  }
  test::RunResult run(const std::string& binary = {}) const {
    return run_rivuvu({"JOB.TXT"}, {.cwd = dir.path(), .binary = binary});
  }
  TempDir dir;
};

std::string lines(int count, const std::string& text = "line") {
  std::string all;
  for (int i = 0; i < count; ++i) all += text + "\n";
  return all;
}

// A card file with every three-digit card number of its card start lines
// and links raised by `shift`.
std::string shifted_cards(const std::string& cards, int shift) {
  std::string out = cards;
  for (const std::string code : {"^CS", "^LC"}) {
    // The replacement is as long as what it replaces while the raised number stays below 1000, so
    // the search can go on from at + 1. With a shift of 4, "^CS002" becomes "^CS006". A code
    // without digits after it would make std::stoi throw.
    for (size_t at = out.find(code); at != std::string::npos; at = out.find(code, at + 1)) {
      const size_t digits = at + code.size();
      char number[16];
      std::snprintf(number, sizeof number, "%03d", std::stoi(out.substr(digits, 3)) + shift);
      out.replace(digits, 3, number);
    }
  }
  return out;
}

TEST(MergeJob, MergesACardFileThatTheConverterWrote) {
  TempDir dir;
  write_file(dir / "MANUAL.DOC",
             crlf("TOP of the manual\nintro\nCHAPTER one\ntext\nCHAPTER two\ntext\n"));
  write_file(dir / "JOB.TXT",
             crlf("@CONFIG\nDOC=manual.doc\nKMX=manual.kmx\n@TOP\nTOP\n@1\nCHAPTER\n@NEXT\n"
                  "@CAT\nCAT=manual.kmx,manual.kmx>all.kmx\n"));
  auto r = run_rivuvu({"JOB.TXT"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string manual = read_file(dir / "manual.kmx");
  // The shifts below rest on this count: the file list takes card 000, so the first copy is raised
  // by 1 and the second by 1 + 3 = 4.
  ASSERT_NE(manual.find("^CS002"), std::string::npos) << "three cards expected";
  // Cards 000 to 002 become 001 to 003 in the first copy, 004 to 006 in the
  // second.
  const std::string file_list =
      "#Filename:FILES.$$$\r\n^CS000\r\n\r\n\r\n   FileList       System Jamp\r\n"
      "  --------------+------------------------------\r\n"
      "   ^LC001MANUAL.KMX  ^E\r\n   ^LC004MANUAL.KMX  ^E\r\n^CE\r\n";
  EXPECT_EQ(read_file(dir / "all.kmx"),
            file_list + shifted_cards(manual, 1) + shifted_cards(manual, 4));
}

TEST(MergeJob, BlanksAndLowerCaseInACatLine) {
  CatJob job(" cat = a.kmx , b.kmx\t> all.kmx\n");
  auto r = job.run();
  EXPECT_EQ(r.status, 0);
  // The output is created as the line spells it; the messages and the
  // file list print the upper-cased names.
  EXPECT_EQ(read_file(job.dir / "all.kmx"), read_file(kFixtures + "AB_MERGED.KMX"));
  EXPECT_TRUE(contains(r.err, "[ ALL.KMX ]\n+ A.KMX        : o\n+ B.KMX        : o\nwait..." +
                                  kWaitErasure));
  // The exact listing also shows that no temporary file stays behind and that the output is not
  // named ALL.KMX.
  EXPECT_EQ(test::list_dir(job.dir.path()),
            (std::vector<std::string>{"A.KMX", "B.KMX", "JOB.TXT", "all.kmx"}));
}

TEST(MergeJob, TheOutputMayReplaceAnInput) {
  CatJob job("CAT=A.KMX,B.KMX>A.KMX\n");
  EXPECT_EQ(job.run().status, 0);
  // The result must equal a merge into a separate file, so A.KMX has to be read to its end before
  // it is replaced.
  EXPECT_EQ(read_file(job.dir / "A.KMX"), read_file(kFixtures + "AB_MERGED.KMX"));
  EXPECT_EQ(test::list_dir(job.dir.path()),
            (std::vector<std::string>{"A.KMX", "B.KMX", "JOB.TXT"}));
}

TEST(MergeJob, ShorthandsNameTheDirectoriesOfTheSettings) {
  // $H stands for KMXDIR and $T for TMP, so $HALL.KMX is ALL.KMX in CARDS and $TTREE.KMX is
  // TREE.KMX in WORK. $X is no shorthand, and $XNAME stays a plain file name.
  CatJob job("CAT=A.KMX,B.KMX>$HALL.KMX\nDEL=$TTREE.KMX,$XNAME\n");
  ::mkdir((job.dir / "CARDS").c_str(), 0755);
  ::mkdir((job.dir / "WORK").c_str(), 0755);
  write_file(job.dir / "WORK/TREE.KMX", "tree");
  write_file(job.dir / "$XNAME", "kept under its own name");
  const std::string binary = test::copy_binary_to(job.dir.path());
  // The / operator binds tighter than +, so each job.dir / "..." is joined first, and the first of
  // them carries the line break and "TMP=" along in its text.
  write_file(job.dir / "rivuvu.DEF",
             crlf("KMXDIR=" + job.dir / "CARDS/\nTMP=" + job.dir / "WORK/\n"));
  auto r = job.run(binary);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(job.dir / "CARDS/ALL.KMX"), read_file(kFixtures + "AB_MERGED.KMX"));
  // An empty WORK means both that TREE.KMX was deleted and that the merge left nothing in the TMP
  // directory.
  EXPECT_TRUE(test::list_dir(job.dir / "WORK").empty());
  EXPECT_FALSE(test::file_exists(job.dir / "$XNAME"));
  // The settings' values arrive upper-cased; the file system finds them.
  std::string upper = job.dir.path();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(contains(r.err, "[ " + upper + test::kSep + "CARDS/ALL.KMX ]\n"));
  EXPECT_TRUE(contains(r.err, "\nremove " + upper + test::kSep + "WORK/TREE.KMX\nremove $XNAME\n"));
}

TEST(MergeJob, DeletesEachNameAndReportsThoseNotFound) {
  CatJob job("DEL=A.KMX,,B.KMX\nDEL=D.KMX>C.KMX\n");
  write_file(job.dir / "C.KMX", "kept");
  write_file(job.dir / "D.KMX", "removed");
  auto r = job.run();
  EXPECT_EQ(r.status, 0);
  // The empty name between the two commas gives the bare " is not found." line, without a "remove"
  // line of its own. In the second DEL= line only the name before ">" is deleted, so C.KMX stays.
  EXPECT_TRUE(contains(r.err, "\nremove A.KMX\n is not found.\nremove B.KMX\n\nremove D.KMX\n"));
  EXPECT_EQ(test::list_dir(job.dir.path()), (std::vector<std::string>{"C.KMX", "JOB.TXT"}));
}

TEST(MergeJob, NineNamesAreTakenAndATenthEndsTheRun) {
  // A.KMX, 2 to 8 and B.KMX make nine names. The seven in the middle do not exist in the folder,
  // yet the run still ends with 0.
  CatJob nine("CAT=A.KMX,2,3,4,5,6,7,8,B.KMX>NINE.KMX\n");
  EXPECT_EQ(nine.run().status, 0);
  EXPECT_TRUE(test::file_exists(nine.dir / "NINE.KMX"));

  for (const char* line : {"CAT=A.KMX,2,3,4,5,6,7,8,9,B.KMX>TEN.KMX\n",
                           "DEL=A.KMX,2,3,4,5,6,7,8,9,B.KMX\n"}) {
    CatJob ten(line);
    auto r = ten.run();
    EXPECT_EQ(r.status, 3) << line;
    EXPECT_TRUE(contains(r.err, "ERR:Else 指定ミス\n")) << line;
    // No "[ " heading and an unchanged folder show that the line is refused as a whole: even
    // A.KMX, the first name of the DEL= line, is still there.
    EXPECT_FALSE(contains(r.err, "[ ")) << line;
    EXPECT_EQ(test::list_dir(ten.dir.path()),
              (std::vector<std::string>{"A.KMX", "B.KMX", "JOB.TXT"}))
        << line;
  }
}

TEST(MergeJob, ProgressMarksRunOverTheWholeMerge) {
  CatJob job("CAT=A.KMX,B.KMX>ALL.KMX\n");
  write_file(job.dir / "A.KMX", crlf(lines(150)));
  write_file(job.dir / "B.KMX", crlf(lines(60)));
  auto r = job.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.err, "[ ALL.KMX ]\n+ A.KMX        : oo\n+ B.KMX        : oo\nwait..." +
                                  kWaitErasure));
}

TEST(MergeJob, ALongLineIsThreeReadsAndComesOutWhole) {
  CatJob job("CAT=A.KMX>ALL.KMX\n");
  // A link across the end of the first 511-byte read.
  const std::string long_line = std::string(509, 'x') + "^LC001" + std::string(685, 'y');
  // The long line has 509 + 6 + 685 = 1200 characters, or 1202 bytes with CR LF, which takes reads
  // of 511, 511 and 180 bytes. The first read ends after "^L", in the middle of the link. With the
  // 97 short lines that makes 100 reads, just enough for the second mark.
  write_file(job.dir / "A.KMX", crlf(long_line + "\n" + lines(97)));
  auto r = job.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.err, "+ A.KMX        : oo\nwait..."));
  const std::string merged = read_file(job.dir / "ALL.KMX");
  const std::string expected_tail =
      crlf(std::string(509, 'x') + "^LC002" + std::string(685, 'y') + "\n" + lines(97));
  // Without this check a shorter output would make the subtraction below wrap around, and substr
  // would throw instead of reporting a failure.
  ASSERT_GE(merged.size(), expected_tail.size());
  EXPECT_EQ(merged.substr(merged.size() - expected_tail.size()), expected_tail);
}

TEST(MergeJob, AFailingMergeLeavesTheEarlierOutputAndNoTemporaryFile) {
  CatJob job("CAT=A.KMX,C.KMX>ALL.KMX\n");
  // The file list already takes card 000, so card 999 of C.KMX is raised past the last three-digit
  // number. C.KMX is the second input, so the merge fails after A.KMX has had its turn.
  write_file(job.dir / "C.KMX", crlf("^CS000\n^CS999\n"));
  write_file(job.dir / "ALL.KMX", "earlier output");
  auto r = job.run();
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(contains(r.err, "ERR:Else カード総数オーバー\n"));
  EXPECT_EQ(read_file(job.dir / "ALL.KMX"), "earlier output");
  EXPECT_EQ(test::list_dir(job.dir.path()),
            (std::vector<std::string>{"A.KMX", "ALL.KMX", "B.KMX", "C.KMX", "JOB.TXT"}));
}

}  // namespace
}  // namespace rivuvu
