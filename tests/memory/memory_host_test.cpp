// The memory host's own file rules, which must be the POSIX host's: names
// matched ignoring case unless that is ambiguous, a replaced file changed
// only when whole, a failed write leaving the earlier file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/host_file.h"
#include "platform/memory_host.h"
#include "platform/temporary_file.h"
#include "platform/text_file.h"

namespace rivuvu {
namespace {

namespace memory = platform::memory_host;

// The host is reached through free functions and not through an object the fixture owns, so what
// one test stores would still be there for the next. SetUp therefore clears it first, then builds
// the same start for each test: an empty folder Sub in /work, and /work as the current directory,
// against which the relative names below resolve.
class MemoryHost : public ::testing::Test {
 protected:
  void SetUp() override {
    memory::reset();
    ASSERT_TRUE(memory::put_folder("/work/Sub"));
    ASSERT_TRUE(memory::set_current_directory("/work"));
  }
};

TEST_F(MemoryHost, NamesMatchIgnoringCaseUnlessSeveralEntriesMatch) {
  memory::put_file("/work/Sub/Doc.Txt", "doc");
  memory::put_file("/work/one.kmx", "lower");
  // The host holds names that differ only in case as separate files, which is what makes "One.Kmx"
  // ambiguous below.
  memory::put_file("/work/ONE.KMX", "upper");
  struct NameCase {
    std::string name;
    std::optional<std::string> host;  // nothing: ambiguous
  } cases[] = {
      {"SUB\\DOC.TXT", "Sub/Doc.Txt"},       // each component, either separator
      {"A:\\WORK\\SUB\\doc.txt", "/work/Sub/Doc.Txt"},  // the drive dropped
      {"sub/new.txt", "Sub/new.txt"},        // a new file keeps its spelling
      {"one.kmx", "one.kmx"},                // as written, though two match
      {"One.Kmx", std::nullopt},             // two entries match
      {"missing/Doc.Txt", "missing/Doc.Txt"},
      // Empty components and "." are passed by; a final separator stays.
      {"SUB//DOC.TXT", "Sub/Doc.Txt"},
      {"./sub/doc.txt", "./Sub/Doc.Txt"},
      {"sub/", "Sub/"},
      {"\\WORK\\SUB\\", "/work/Sub/"},
  };
  // An empty optional means ambiguous only. A name that matches nothing still yields a name, so
  // "missing/Doc.Txt" comes back unchanged and "sub/new.txt" gets just its folder corrected.
  for (const NameCase& c : cases) EXPECT_EQ(platform::find_host_name(c.name), c.host) << c.name;
  EXPECT_TRUE(platform::name_is_ambiguous("ONE.kmx"));
  platform::TextReader reader;
  // The reader refuses an ambiguous name and does not pick one of the two files.
  EXPECT_FALSE(reader.open("One.Kmx"));
  EXPECT_TRUE(reader.open("sub/DOC.txt"));
  EXPECT_FALSE(reader.open("SUB")) << "a folder is not read";
}

TEST_F(MemoryHost, TheDirectoryChangesByProgramNamesAndDotDot) {
  EXPECT_TRUE(platform::change_directory("sub"));
  EXPECT_EQ(platform::current_directory(), "/work/Sub");
  EXPECT_TRUE(platform::change_directory(".."));
  EXPECT_EQ(platform::current_directory(), "/work");
  // Cancelling "none" against ".." as text would give /work, but the change fails because the
  // folder "none" has to exist.
  EXPECT_FALSE(platform::change_directory("none/.."));
  memory::put_file("/work/file", "x");
  EXPECT_FALSE(platform::change_directory("file"));
  EXPECT_FALSE(platform::path_exists("file/x"));
  EXPECT_EQ(platform::own_file_state("file"), platform::OwnFile::Own);
  EXPECT_EQ(platform::own_file_state("sub"), platform::OwnFile::Other);
  EXPECT_EQ(platform::own_file_state("gone"), platform::OwnFile::Missing);
}

TEST_F(MemoryHost, AReplacedFileChangesOnlyOnCommit) {
  memory::put_file("/work/OUT.KMX", "earlier\r\n");
  platform::TextWriter writer;
  ASSERT_TRUE(writer.open("out.kmx"));
  writer.write_line("new");
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(memory::file_bytes("/work/OUT.KMX"), "earlier\r\n");
  // The three entries are OUT.KMX, Sub and the temporary file: finish() completes the new text
  // there, and only publish() puts it in place of the old one.
  EXPECT_EQ(memory::list_folder("/work").size(), 3u) << "a temporary file beside it";
  ASSERT_TRUE(writer.publish());
  EXPECT_EQ(memory::file_bytes("/work/OUT.KMX"), "new\r\n");
  // The writer opened "out.kmx", yet the replaced file keeps its stored spelling and no second
  // entry appears.
  EXPECT_EQ(memory::list_folder("/work"), (std::vector<std::string>{"OUT.KMX", "Sub"}));
}

TEST_F(MemoryHost, AFailedWriteLeavesTheEarlierFileAndNoTemporaryFile) {
  memory::put_file("/work/OUT.KMX", "earlier\r\n");
  memory::fail_writes_after(10);
  platform::TextWriter writer;
  ASSERT_TRUE(writer.open("OUT.KMX"));
  // The line is 10002 bytes with its CR LF, far beyond the ten allowed. write_line gives no result
  // to check here, so commit() has to report the failure.
  writer.write_line(std::string(10000, 'x'));
  EXPECT_FALSE(writer.commit());
  EXPECT_EQ(memory::file_bytes("/work/OUT.KMX"), "earlier\r\n");
  EXPECT_EQ(memory::list_folder("/work"), (std::vector<std::string>{"OUT.KMX", "Sub"}));
}

TEST_F(MemoryHost, AppendAndScratchFilesKeepTheirRules) {
  memory::put_file("/work/LOG", "a\r\n");
  platform::TextWriter log, scratch, out;
  ASSERT_TRUE(log.open("log", platform::TextWriter::Mode::Append));
  log.write_line("b");
  ASSERT_TRUE(log.commit());
  EXPECT_EQ(memory::file_bytes("/work/LOG"), "a\r\nb\r\n");

  ASSERT_TRUE(scratch.open("SCRATCH", platform::TextWriter::Mode::Scratch));
  scratch.write_line("s");
  ASSERT_TRUE(scratch.finish());
  ASSERT_TRUE(out.open("OUT"));
  // The scratch bytes "s\r\n" go in first and then the log's two lines, which fixes the order of
  // the bytes expected in OUT.
  EXPECT_TRUE(out.append_scratch_bytes(scratch));
  EXPECT_TRUE(out.append_file_bytes("log"));
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(memory::file_bytes("/work/OUT"), "s\r\na\r\nb\r\n");
  scratch.discard();
  EXPECT_EQ(memory::list_folder("/work"), (std::vector<std::string>{"LOG", "OUT", "Sub"}));
  EXPECT_FALSE(out.open("SUB")) << "a folder is not replaced";
  EXPECT_FALSE(out.open("none/OUT")) << "nor made in a missing folder";
}

// A file of several blocks is copied whole, and a disk that fills during
// the copy fails the commit instead of leaving a short output.
TEST_F(MemoryHost, AFileAppendedInBlocksArrivesWholeOrFailsTheCommit) {
  std::string part;
  // The lines count upward, so a block that is lost, repeated or swapped changes the bytes. The
  // size passes three blocks by at least 7 bytes, so the copy needs more than three.
  for (int i = 0; part.size() < 3 * platform::host::kIoBlock + 7; ++i) part += std::to_string(i) + "\r\n";
  memory::put_file("/work/PART", part);
  // The round with the write limit comes last, so the limit cannot reach the round that has room.
  for (const bool disk_fills : {false, true}) {
    SCOPED_TRACE(disk_fills ? "the disk fills" : "room enough");
    memory::put_file("/work/OUT", "earlier\r\n");
    // The limit equals the size of the part alone. "head\r\n" takes 6 bytes of it, so the output
    // runs out of room 6 bytes before its end.
    if (disk_fills) memory::fail_writes_after(part.size());
    platform::TextWriter out;
    ASSERT_TRUE(out.open("OUT"));
    out.write_line("head");
    // The append reports success even when the disk fills; the failure shows at commit().
    EXPECT_TRUE(out.append_file_bytes("part"));
    EXPECT_EQ(out.commit(), !disk_fills);
    EXPECT_EQ(memory::file_bytes("/work/OUT"), disk_fills ? "earlier\r\n" : "head\r\n" + part);
  }
}

TEST_F(MemoryHost, TemporaryFilesAreInNoFolderAndReadFromTheirStart) {
  std::string name;
  auto copy = platform::TemporaryFile::create("sub/", "COPY", ".TMP", &name);
  ASSERT_TRUE(copy);
  EXPECT_EQ(name.substr(0, 8), "sub/COPY");
  EXPECT_TRUE(memory::list_folder("/work/Sub").empty());
  ASSERT_TRUE(platform::host::write_all(copy->file(), "one\r\ntwo\r\n"));
  platform::TextReader reader;
  ASSERT_TRUE(reader.open_copy(*copy));
  std::string line;
  ASSERT_TRUE(reader.read_line(line, platform::kLineBuffer));
  // read_line drops the carriage return and keeps the line feed, so "one\r\n" arrives as "one\n".
  EXPECT_EQ(line, "one\n");
  EXPECT_FALSE(platform::TemporaryFile::create("none/", "COPY", ".TMP"));
}

}  // namespace
}  // namespace rivuvu
