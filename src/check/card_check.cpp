/*
 * Scans a card file into an index, then reports link problems from that index. One reporter per
 * file prints and counts both passes' problems, so the summary and status rest on the same
 * tallies. A file that cannot be read gets an error line instead of a summary.
 */
#include "check/card_check.h"

#include <algorithm>

#include "card/card_scan.h"

namespace rivuvu::check {
namespace {

using card::Severity;

class FileReport : public card::Reporter {
 public:
  FileReport(const std::string& path, std::ostream& out) : path_(path), out_(out) {}

  void report(uint64_t line, Severity severity, const std::string& text) override {
    out_ << path_;
    if (line > 0) out_ << ':' << line;
    out_ << (severity == Severity::Error ? ": error: " : ": warning: ") << text << '\n';
    ++(severity == Severity::Error ? errors : warnings);
  }

  uint64_t errors = 0, warnings = 0;

 private:
  const std::string& path_;
  std::ostream& out_;
};

int check_one(const std::string& path, std::ostream& out) {
  card::LineReader reader;
  if (const std::string why = reader.open(path); !why.empty()) {
    out << path << ": error: cannot be read: " << why << '\n';
    return kUnreadable;
  }
  FileReport report(path, out);
  const card::CardIndex index = card::scan_card_file(reader, report);
  // A read error ends the lines just as the file's end does, so only this tells a partial index
  // from a whole one.
  if (reader.failed()) {
    out << path << ": error: cannot be read: " << reader.reason() << '\n';
    return kUnreadable;
  }
  card::report_link_problems(index, report);
  out << path << ": " << index.cards.size() << " cards, " << report.errors << " errors, "
      << report.warnings << " warnings\n";
  return report.errors > 0 ? kHasErrors : kClean;
}

}  // namespace

int check_card_files(const std::vector<std::string>& paths, std::ostream& out) {
  int status = kClean;
  // The numerically largest status wins, and an unreadable file does not stop the rest.
  for (const std::string& path : paths) status = std::max(status, check_one(path, out));
  out.flush();
  return status;
}

}  // namespace rivuvu::check
