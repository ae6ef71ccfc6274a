#include "check/card_check.h"

#include <algorithm>

#include "card/card_graph.h"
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

std::string line_text(uint64_t line) { return "line " + std::to_string(line); }

// Two cards with one number: links lead to the one a heading opened, and a
// continuation card is reached by its "<続く>" link; but a viewer that
// looks the number up may show the first card of that number in the file.
// Two cards that headings opened leave a link nothing to tell them apart.
void check_duplicates(const card::CardIndex& index, card::Reporter& report) {
  for (size_t i = 1; i < index.by_number.size(); ++i) {
    const auto& [number, c] = index.by_number[i];
    if (index.by_number[i - 1].first != number) continue;
    const card::CardInfo& later = index.cards[c];
    const uint32_t first_c = index.by_number[i - 1].second;
    const card::CardInfo& earlier = index.cards[first_c];
    const std::string both = "card number " + card::number_text(number) + " is carried by " +
                             line_text(earlier.line) + " and " + line_text(later.line);
    if (earlier.continuation || later.continuation) {
      const uint32_t target = index.card_of(number);
      const uint32_t seen = index.carrying(number).first->second;
      std::string text = both + ", one a continuation card; links to " + card::number_text(number) +
                         " lead to the card at " + line_text(index.cards[target].line);
      if (seen != target)
        text += ", but a viewer that looks numbers up shows the card at " + line_text(index.cards[seen].line);
      report.report(later.line, Severity::Warning, text + " (rivuvu --compile numbers every card once)");
    } else {
      report.report(later.line, Severity::Error, both + ", both opened by a heading: a link cannot tell them apart");
    }
  }
}

void check_targets(const card::CardIndex& index, card::Reporter& report) {
  for (const card::LinkInfo& link : index.links)
    if (index.resolve(link.number, link.from, link.role) == card::kNoCard)
      report.report(link.line, Severity::Error,
                    "link to card " + card::number_text(link.number) + ", which no card carries");
  for (const card::PopupLinkInfo& link : index.popup_links)
    if (index.popup_card[static_cast<size_t>(link.number)] == card::kNoCard)
      report.report(link.line, Severity::Error,
                    "popup link to popup " + card::number_text(link.number, card::kPopupDigits) +
                        ", which no popup code has");
}

void check_reach(const card::CardIndex& index, card::Reporter& report) {
  const std::vector<bool> reached = card::reached_from_top(index);
  for (size_t c = 0; c < index.cards.size(); ++c)
    // A second heading card of one number is an error of its own already.
    if (!reached[c] && !(index.card_of(index.cards[c].number) != c && !index.cards[c].continuation))
      report.report(index.cards[c].line, Severity::Warning,
                    "card " + card::number_text(index.cards[c].number) +
                        " is reached by no chain of links from card 000");
}

int check_one(const std::string& path, std::ostream& out) {
  card::LineReader reader;
  if (const std::string why = reader.open(path); !why.empty()) {
    out << path << ": error: cannot be read: " << why << '\n';
    return kUnreadable;
  }
  FileReport report(path, out);
  const card::CardIndex index = card::scan_card_file(reader, report);
  if (reader.failed()) {
    out << path << ": error: cannot be read: " << reader.reason() << '\n';
    return kUnreadable;
  }
  if (index.kind != card::FileKind::NotCards) {
    check_duplicates(index, report);
    check_targets(index, report);
    check_reach(index, report);
  }
  out << path << ": " << index.cards.size() << " cards, " << report.errors << " errors, "
      << report.warnings << " warnings\n";
  return report.errors > 0 ? kHasErrors : kClean;
}

}  // namespace

int check_card_files(const std::vector<std::string>& paths, std::ostream& out) {
  int status = kClean;
  for (const std::string& path : paths) status = std::max(status, check_one(path, out));
  out.flush();
  return status;
}

}  // namespace rivuvu::check
