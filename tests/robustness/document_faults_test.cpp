// A document that is a folder, and one that vanishes, changes or is replaced
// between the heading scan and the card writer: the scan or the writer ends
// with a FileOpen error naming the document; an earlier card file stays as
// it was, and no temporary file is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/state.h"
#include "convert/card_writer.h"
#include "convert/heading_scan.h"
#include "platform/console.h"
#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::list_dir;
using test::read_file;
using test::TempDir;
using test::write_file;

const std::string kEarlier = "earlier card file\r\n";

std::string document() {
  std::string doc = "#top\n";
  for (int i = 0; i < 30; ++i) doc += "#chapter " + std::to_string(i) + "\ntext of the chapter\n";
  return crlf(doc);
}

struct DocumentCase {
  const char* what;
  bool folder_at_start;                              // the document is a folder from the start
  std::function<void(const std::string&)> between;  // done to the document after the scan
  bool writer_fails;
};

TEST(DocumentFaults, TheScanAndTheWriterNameTheDocumentOrWriteAWholeFile) {
  const std::vector<DocumentCase> cases = {
      {"a folder", true, nullptr, false},
      {"removed after the scan", false, [](const std::string& doc) { std::filesystem::remove(doc); }, true},
      {"a folder after the scan", false,
       [](const std::string& doc) {
         std::filesystem::remove(doc);
         ::mkdir(doc.c_str(), 0755);
       },
       true},
      // The card table belongs to the document the scan read: a writer
      // that went on would link menus to cards never written.
      {"other text after the scan", false,
       [](const std::string& doc) { write_file(doc, crlf("new text\n#not a title\n")); }, true},
      {"longer after the scan", false,
       [](const std::string& doc) { write_file(doc, document() + document()); }, true},
      {"cut short after the scan", false,
       [](const std::string& doc) { ::truncate(doc.c_str(), static_cast<off_t>(document().size() / 2)); },
       true},
      {"replaced by another file after the scan", false,
       [](const std::string& doc) {
         write_file(doc + ".new", document());
         std::filesystem::rename(doc + ".new", doc);
       },
       true},
  };
  for (const DocumentCase& c : cases) {
    TempDir dir;
    const std::string doc = dir / "doc.txt";
    if (c.folder_at_start)
      ::mkdir(doc.c_str(), 0755);
    else
      write_file(doc, document());
    write_file(dir / "out.kmx", kEarlier);
    const auto names_before = list_dir(dir.path());

    platform::MemoryConsole console;
    rivuvu::Run run;
    run.console = &console;
    run.job.patterns.push_back({"#", 0});
    run.job.patterns.push_back({"#chapter", 1});
    run.job.document_path = doc;
    run.job.card_path = dir / "out.kmx";

    ScannedDocument scan;
    const auto scan_error = test::fatal_error_of([&] { scan = scan_headings(run, platform::TextCode::Cp932); });
    if (c.folder_at_start) {
      ASSERT_TRUE(scan_error) << c.what;
      EXPECT_EQ(scan_error->kind(), ErrorKind::FileOpen) << c.what;
      EXPECT_EQ(scan_error->detail(), doc) << c.what;
      EXPECT_EQ(read_file(dir / "out.kmx"), kEarlier) << c.what;
      EXPECT_EQ(list_dir(dir.path()), names_before) << c.what;
      continue;
    }
    ASSERT_FALSE(scan_error) << c.what << ": " << scan_error->detail();
    c.between(doc);
    const auto names_between = list_dir(dir.path());
    const auto write_error = test::fatal_error_of([&] { write_cards(run, scan); });
    EXPECT_EQ(write_error.has_value(), c.writer_fails) << c.what;
    EXPECT_EQ(list_dir(dir.path()), names_between) << c.what << ": a temporary file was left";
    if (c.writer_fails) {
      EXPECT_EQ(write_error->kind(), ErrorKind::FileOpen) << c.what;
      EXPECT_EQ(write_error->detail(), doc) << c.what;
      EXPECT_EQ(read_file(dir / "out.kmx"), kEarlier) << c.what;
    } else {
      const std::string cards = read_file(dir / "out.kmx");
      EXPECT_EQ(cards.rfind(crlf("#Filename:doc.txt\n\n^CS000\n\n"), 0), 0u) << c.what;
      EXPECT_TRUE(cards.size() > 7 && cards.compare(cards.size() - 7, 7, "\r\n^CE\r\n") == 0) << c.what;
    }
  }
}

}  // namespace
}  // namespace rivuvu
