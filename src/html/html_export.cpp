#include "html/html_export.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "card/card_graph.h"
#include "card/card_scan.h"
#include "html/page_text.h"
#include "platform/byte_file.h"
#include "platform/worker_threads.h"

namespace rivuvu::html {
namespace {

using card::kNoCard;

constexpr const char* kIndexPage = "index.html";
constexpr const char* kContentsPage = "contents.html";
constexpr const char* kStyleSheet = "style.css";
constexpr const char* kPageExtension = ".html";
// Progress is shown for files of at least this many pages, in tenths.
constexpr size_t kProgressPages = 1000;
constexpr size_t kProgressSteps = 10;
constexpr std::chrono::milliseconds kProgressInterval{50};
// Pages are written on up to kMostThreads threads, each with at least
// kCardsPerThread cards: creating many small files costs the host more
// than making their text. The host gives a folder one new name at a time;
// beyond six threads they only wait the longer for it (measured: six were
// a tenth faster than four, eight no faster than six).
constexpr unsigned kMostThreads = 6;
// Into a new folder, whose names one thread makes ahead of them, the
// writers only follow that thread: four keep up with it, and more only
// take processors from it (measured: four a tenth faster than six).
constexpr unsigned kMostBuildThreads = 4;
constexpr size_t kCardsPerThread = 256;
// The writers take the cards in stretches of this many, in file order, so
// that all of them follow closely where the names are made.
constexpr uint32_t kCardsPerStretch = 64;
// The name maker wakes the writers that wait for it after this many names.
constexpr uint32_t kNamesPerWake = 8;
constexpr int kWrote = 0, kFailed = 1, kUnreadable = 2;

// The page's own words, in UTF-8 as the pages are written.
constexpr const char* kContentsWord = "目次";
constexpr const char* kUpWord = "上へ";
constexpr const char* kPreviousWord = "前へ";
constexpr const char* kNextWord = "次へ";
constexpr const char* kCardWord = "カード";
// What a popup link shows, since it has no label of its own.
constexpr const char* kPopupMark = "※";

constexpr const char* kStyle =
    ":root { color-scheme: light dark; }\n"
    "body { margin: 0 auto; max-width: 52rem; padding: 0.5rem 1rem 2rem; line-height: 1.5;\n"
    "  font-family: \"IPAGothic\", \"Noto Sans Mono CJK JP\", monospace; }\n"
    "header { border-bottom: 1px solid #8884; margin-bottom: 0.5rem; }\n"
    ".doc { margin: 0.25rem 0; font-weight: bold; }\n"
    ".number { color: #888; font-weight: normal; }\n"
    "nav { display: flex; flex-wrap: wrap; gap: 0.25rem 1rem; margin: 0.25rem 0 0.5rem; }\n"
    "nav span { color: #888; }\n"
    "pre { font-family: \"IPAGothic\", \"Noto Sans Mono CJK JP\", monospace; font-size: 1rem;\n"
    "  white-space: pre-wrap; overflow-wrap: anywhere; margin: 0; }\n"
    "a { color: #06c; }\n"
    ".broken { color: #a00; text-decoration: line-through; }\n"
    "ul.tree, ul.tree ul { list-style: none; padding-left: 1.25rem; margin: 0; }\n"
    "ul.tree { padding-left: 0; }\n"
    ".pages a { margin-left: 0.5rem; font-size: 0.9em; }\n"
    "@media (prefers-color-scheme: dark) { a { color: #6af; } }\n"
    "@media print { nav { display: none; } body { max-width: none; } a { color: inherit; } }\n";

// The page name of card `c` of the file, the `occurrence`th card (from 1)
// of `number` in file order; a card without a number (-1) is named by its
// place, and the first card is the index page.
std::string page_name(int number, uint32_t occurrence, size_t c) {
  if (c == 0) return kIndexPage;
  if (number < 0) return "card-" + std::to_string(c + 1) + kPageExtension;
  std::string name = card::number_text(number);
  if (occurrence > 1) {
    name += '-';
    name += std::to_string(occurrence);
  }
  return name + kPageExtension;
}

// One page name per card: its number, "-2", "-3", ... for later cards of
// the same number; the first card is the index page.
std::vector<std::string> page_names(const card::CardIndex& index) {
  std::vector<std::string> names(index.cards.size());
  uint32_t occurrence = 0;
  for (size_t i = 0; i < index.by_number.size(); ++i) {
    const auto& [number, c] = index.by_number[i];
    occurrence = i > 0 && index.by_number[i - 1].first == number ? occurrence + 1 : 1;
    names[c] = page_name(number, occurrence, c);
  }
  for (size_t c = 0; c < names.size(); ++c)
    if (names[c].empty()) names[c] = page_name(-1, 0, c);
  return names;
}

// Makes the names of a new site's files in its build folder while the
// scan still runs, in file order, on a thread of its own: the host makes a
// folder's names one at a time, and that, not the pages' text, is most of
// an export's time. The scan hands it each card as it meets its start
// line; a page's writer waits until its name is made, so that the maker
// has the folder to itself.
class NameMaker {
 public:
  explicit NameMaker(const platform::FileFolder& folder) : folder_(folder) { crew_.start([this] { run(); }); }
  NameMaker(const NameMaker&) = delete;
  NameMaker& operator=(const NameMaker&) = delete;
  // A maker not stopped gives up, as when it fails.
  ~NameMaker() = default;

  // The next card in file order, carrying `number` (-1 for none).
  void card_opened(int number) {
    const std::lock_guard<std::mutex> lock(mutex_);
    numbers_.push_back(number);
    if (idle_) more_.notify_one();
  }
  // No more cards come.
  void close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    more_.notify_one();
  }
  // Makes no more names; the names made are in order in names(). Throws
  // again what ended the maker, if anything did.
  void stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopped_.store(true, std::memory_order_relaxed);
      closed_ = true;
      more_.notify_one();
    }
    crew_.join();
  }
  // Waits until the name of card `c` is made (or could not be), or no more
  // are made.
  void wait_for(uint32_t c) const {
    uint32_t made = made_.load(std::memory_order_acquire);
    if (made > c) return;
    waiting_.fetch_add(1);
    for (; made <= c; made = made_.load(std::memory_order_acquire)) made_.wait(made, std::memory_order_acquire);
    waiting_.fetch_sub(1);
  }
  // After stop(): the names made, card by card in file order.
  const std::vector<std::string>& names() const { return names_; }

 private:
  void run() {
    for (const char* name : {kStyleSheet, kContentsPage}) static_cast<void>(folder_.make_name(name));
    std::unordered_map<int, uint32_t> occurrences;
    std::vector<int> numbers;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_ = true;
        more_.wait(lock, [&] { return !numbers_.empty() || closed_; });
        idle_ = false;
        if (stopped_.load(std::memory_order_relaxed) || numbers_.empty()) break;
        numbers.swap(numbers_);
      }
      for (const int number : numbers) {
        if (stopped_.load(std::memory_order_relaxed)) break;
        const auto c = static_cast<uint32_t>(names_.size());
        names_.push_back(page_name(number, number >= 0 ? ++occurrences[number] : 0, c));
        // A name that cannot be made is left to its writer, which meets
        // the reason itself.
        static_cast<void>(folder_.make_name(names_.back()));
        made_.store(c + 1, std::memory_order_release);
        // Waking costs the maker a call to the host, and so only when
        // someone waits.
        if ((c + 1) % kNamesPerWake == 0 && waiting_.load() > 0) made_.notify_all();
      }
      numbers.clear();
    }
    // Every writer goes on by itself from now on.
    made_.store(UINT32_MAX, std::memory_order_release);
    made_.notify_all();
  }
  // The maker failed, or is dropped: it waits for no card, and no writer
  // waits for it.
  void give_up() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopped_.store(true, std::memory_order_relaxed);
      closed_ = true;
      more_.notify_one();
    }
    made_.store(UINT32_MAX, std::memory_order_release);
    made_.notify_all();
  }

  const platform::FileFolder& folder_;
  std::mutex mutex_;
  std::condition_variable more_;
  std::vector<int> numbers_;  // handed over, not yet taken
  bool idle_ = false, closed_ = false;
  std::atomic<bool> stopped_{false};
  std::atomic<uint32_t> made_{0};
  mutable std::atomic<uint32_t> waiting_{0};
  std::vector<std::string> names_;
  platform::ThreadCrew crew_{[this] { give_up(); }};  // last: its thread goes first
};

// Counts the scan's errors and hands each card to the name maker, if any.
class ScanListener : public card::Reporter {
 public:
  explicit ScanListener(NameMaker* names) : names_(names) {}
  void report(uint64_t, card::Severity severity, const std::string&) override {
    if (severity == card::Severity::Error) ++errors;
  }
  void card_opened(uint32_t, const card::CardInfo& info) override {
    if (names_ != nullptr) names_->card_opened(info.number);
  }
  uint64_t errors = 0;

 private:
  NameMaker* names_;
};

class Site {
 public:
  // `made`, when given, makes the pages' names in `folder` ahead of them.
  Site(const card::CardIndex& index, const std::string& file, const std::string& dir,
       const platform::FileFolder& folder, const NameMaker* made)
      : index_(index),
        tree_(card::card_tree(index)),
        names_(page_names(index)),
        file_(file),
        dir_(dir),
        folder_(folder),
        made_(made) {
    append_text(doc_name_, index.document_name);
  }

  // What one writer of pages has met: the warnings to show, and why it
  // stopped (empty while it goes on).
  struct Outcome {
    std::string warnings, failure;
  };

  bool write_style(Outcome& outcome) const { return write_file(kStyleSheet, kStyle, outcome); }
  bool write_contents(Outcome& outcome) const;
  // Writes the pages of the cards [first, last), reading their lines in
  // one pass from `reader` (open on the file, read from anywhere).
  // `written` counts the pages written, for progress.
  void write_cards(uint32_t first, uint32_t last, card::LineReader& reader, Outcome& outcome,
                   std::atomic<size_t>& written) const;
  size_t card_count() const { return index_.cards.size(); }
  const std::vector<std::string>& names() const { return names_; }
  const std::string& file() const { return file_; }
  // True when the names are made ahead of the pages.
  bool building() const { return made_ != nullptr; }

 private:
  bool write_file(const std::string& name, std::string_view bytes, Outcome& outcome) const;
  void head(std::string& page, std::string_view title_html) const;
  std::string title_of(uint32_t c) const;
  void nav_link(std::string& page, uint32_t target, const char* word, const char* rel) const;
  void render_line(std::string& page, std::string_view line, uint32_t c, uint64_t number,
                   std::bitset<card::kLastPopupNumber + 1>& anchors, Outcome& outcome) const;
  void link_to(std::string& page, uint32_t target, std::string_view label) const;
  // The page of card `c` into `page`, whose start line `reader` has just
  // read; reads on up to its end line, or up to the next card's start
  // line, which it leaves read (`held`).
  void card_page(card::LineReader& reader, card::RawLine& raw, bool& held, uint32_t c, std::string& page,
                 Outcome& outcome) const;

  const card::CardIndex& index_;
  const card::CardTree tree_;
  const std::vector<std::string> names_;
  const std::string& file_;
  const std::string& dir_;
  const platform::FileFolder& folder_;
  const NameMaker* made_;
  std::string doc_name_;
};

bool Site::write_file(const std::string& name, std::string_view bytes, Outcome& outcome) const {
  const std::string why = folder_.write_whole(name, bytes);
  if (why.empty()) return true;
  outcome.failure = "cannot write " + dir_ + "/" + name + ": " + why;
  return false;
}

std::string Site::title_of(uint32_t c) const {
  std::string title;
  append_text(title, index_.cards[c].title);
  if (title.empty()) title = std::string(kCardWord) + " " + card::number_text(index_.cards[c].number);
  return title;
}

void Site::head(std::string& page, std::string_view title_html) const {
  page += "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  page += title_html;
  if (!doc_name_.empty()) {
    page += " - ";
    page += doc_name_;
  }
  page += "</title>\n<link rel=\"stylesheet\" href=\"";
  page += kStyleSheet;
  page += "\">\n</head>\n<body>\n";
}

void Site::nav_link(std::string& page, uint32_t target, const char* word, const char* rel) const {
  if (target == kNoCard) {
    page += "<span>";
    page += word;
    page += "</span>\n";
    return;
  }
  page += "<a href=\"";
  page += names_[target];
  page += "\" rel=\"";
  page += rel;
  page += "\">";
  page += word;
  page += "</a>\n";
}

void Site::link_to(std::string& page, uint32_t target, std::string_view label) const {
  if (target == kNoCard) {
    page += "<span class=\"broken\">";
    append_plain(page, label);
    page += "</span>";
    return;
  }
  page += "<a href=\"";
  page += names_[target];
  page += "\">";
  append_plain(page, label);
  page += "</a>";
}

void Site::render_line(std::string& page, std::string_view line, uint32_t c, uint64_t number,
                       std::bitset<card::kLastPopupNumber + 1>& anchors, Outcome& outcome) const {
  bool clean = true;
  size_t i = 0;
  card::Code code;
  // Most lines hold no caret, and so no code.
  const bool has_codes = std::memchr(line.data(), card::kCaret, line.size()) != nullptr;
  card::LabelFinder labels(line);
  while (has_codes && card::next_code(line, i, code)) {
    clean &= append_text(page, line.substr(i, code.at - i));
    i = code.end > code.at ? code.end : code.at + 1;
    const bool popup_ok = code.number >= 0 && code.number <= card::kLastPopupNumber;
    switch (code.kind) {
      case card::CodeKind::Link: {
        const card::Label label = labels.find(code.end);
        link_to(page, code.number >= 0 ? index_.resolve(code.number, c) : kNoCard, label.text);
        i = label.end;
        break;
      }
      case card::CodeKind::PopupLink: {
        const uint32_t target = popup_ok ? index_.popup_card[static_cast<size_t>(code.number)] : kNoCard;
        if (target == kNoCard) {
          page += std::string("<span class=\"broken\">") + kPopupMark + "</span>";
        } else {
          page += "<a href=\"" + names_[target] + "#p" + card::number_text(code.number, card::kPopupDigits) +
                  "\">" + kPopupMark + "</a>";
        }
        break;
      }
      case card::CodeKind::PopupCode:
        if (popup_ok && !anchors[static_cast<size_t>(code.number)]) {
          anchors[static_cast<size_t>(code.number)] = true;
          page += "<span id=\"p" + card::number_text(code.number, card::kPopupDigits) + "\"></span>";
        }
        break;
      case card::CodeKind::CardStart:
      case card::CodeKind::LinkEnd:
        break;
    }
  }
  clean &= append_text(page, line.substr(i));
  page += '\n';
  if (!clean)
    outcome.warnings += file_ + ":" + std::to_string(number) +
                        ": warning: bytes that are not Shift-JIS are shown as U+FFFD\n";
}

void Site::card_page(card::LineReader& reader, card::RawLine& raw, bool& held, uint32_t c, std::string& page,
                     Outcome& outcome) const {
  const card::CardInfo& info = index_.cards[c];
  page.clear();
  head(page, title_of(c));
  page += "<header>\n<p class=\"doc\">";
  page += doc_name_;
  page += " <span class=\"number\">";
  page += kCardWord;
  page += ' ';
  page += card::number_text(info.number);
  page += "</span></p>\n<nav>\n";
  page += std::string("<a href=\"") + kContentsPage + "\" rel=\"contents\">" + kContentsWord + "</a>\n";
  nav_link(page, tree_.parent[c], kUpWord, "up");
  nav_link(page, c > 0 ? c - 1 : kNoCard, kPreviousWord, "prev");
  nav_link(page, c + 1 < index_.cards.size() ? c + 1 : kNoCard, kNextWord, "next");
  page += "</nav>\n</header>\n<main>\n<pre>\n";
  std::bitset<card::kLastPopupNumber + 1> anchors;
  held = false;
  while (reader.next(raw)) {
    if (raw.text.starts_with(card::kCardStartMarker)) {
      held = true;
      break;
    }
    if (raw.text.starts_with(card::kCardEndLine)) break;
    render_line(page, raw.text, c, raw.number, anchors, outcome);
  }
  page += "</pre>\n</main>\n</body>\n</html>\n";
}

void Site::write_cards(uint32_t first, uint32_t last, card::LineReader& reader, Outcome& outcome,
                       std::atomic<size_t>& written) const {
  reader.seek(index_.cards[first].offset, index_.cards[first].line);
  card::RawLine raw;
  bool held = false;
  // One page's room for all pages of this writer.
  std::string page;
  for (uint32_t c = first; c < last; ++c) {
    // Every line that begins with a card start code opens the next card;
    // what stands between a card's end and the next card is no page's.
    while (!held || raw.offset != index_.cards[c].offset) {
      if (!reader.next(raw)) break;
      held = true;
    }
    if (!held || raw.offset != index_.cards[c].offset) {
      outcome.failure = file_ + (reader.failed() ? " cannot be read: " + reader.reason() : " changed while it was read");
      return;
    }
    card_page(reader, raw, held, c, page, outcome);
    if (reader.failed()) {
      outcome.failure = file_ + " cannot be read: " + reader.reason();
      return;
    }
    if (made_ != nullptr) made_->wait_for(c);
    if (!write_file(names_[c], page, outcome)) return;
    written.fetch_add(1, std::memory_order_relaxed);
  }
}

bool Site::write_contents(Outcome& outcome) const {
  std::string page;
  head(page, kContentsWord);
  page += "<header>\n<p class=\"doc\">" + doc_name_ + "</p>\n<nav>\n<a href=\"" + kIndexPage +
          "\">" + title_of(0) + "</a>\n</nav>\n</header>\n<main>\n<h1>" + kContentsWord +
          "</h1>\n<ul class=\"tree\">\n";
  // Depth-first without recursion: a file may nest menus as deep as it has
  // cards.
  struct Step {
    uint32_t card;
    size_t next_child;
  };
  for (const uint32_t root : tree_.roots) {
    std::vector<Step> stack{{root, 0}};
    bool opened = false;  // the top step's item is written
    while (!stack.empty()) {
      Step& step = stack.back();
      if (!opened) {
        const uint32_t h = step.card;
        page += "<li><a href=\"" + names_[h] + "\">" + title_of(h) + "</a>";
        if (!tree_.pages[h].empty()) {
          page += "<span class=\"pages\">";
          for (const uint32_t p : tree_.pages[h])
            page += "<a href=\"" + names_[p] + "\">" + card::number_text(index_.cards[p].number) + "</a>";
          page += "</span>";
        }
        if (!tree_.children[h].empty()) page += "\n<ul>\n";
        opened = true;
      }
      const std::vector<uint32_t>& kids = tree_.children[step.card];
      if (step.next_child < kids.size()) {
        const uint32_t child = kids[step.next_child++];
        stack.push_back({child, 0});
        opened = false;
        continue;
      }
      if (!kids.empty()) page += "</ul>\n";
      page += "</li>\n";
      stack.pop_back();
    }
  }
  page += "</ul>\n</main>\n</body>\n</html>\n";
  return write_file(kContentsPage, page, outcome);
}

// Writes the style sheet, the contents and the card pages: the pages on a
// few threads, which take stretches of kCardsPerStretch cards in file
// order, and the other two meanwhile. Shows the progress on `progress`,
// then the warnings in file order and the reason of each failure on
// `report`; false when a file could not be written.
bool write_site(const Site& site, std::ostream& progress, std::ostream& report) {
  const size_t pages = site.card_count();
  const unsigned most = site.building() ? kMostBuildThreads : kMostThreads;
  const size_t threads =
      std::clamp<size_t>(pages / kCardsPerThread, 1, std::max(1u, std::min(std::thread::hardware_concurrency(), most)));
  const size_t stretches = (pages + kCardsPerStretch - 1) / kCardsPerStretch;
  std::vector<Site::Outcome> outcomes(stretches);
  std::atomic<size_t> written{0}, next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable all_done;
  size_t finished = 0;
  bool broken = false;  // a writer ended with an exception, which join() throws
  platform::ThreadCrew workers([&] {
    failed.store(true, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock(mutex);
    broken = true;
    all_done.notify_one();
  });
  const auto write_stretches = [&] {
    card::LineReader reader;
    const std::string why = reader.open(site.file());
    for (size_t k; !failed.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < stretches;) {
      if (!why.empty()) {
        outcomes[k].failure = site.file() + " cannot be read: " + why;
      } else {
        const auto first = static_cast<uint32_t>(k * kCardsPerStretch);
        const auto last = static_cast<uint32_t>(std::min<size_t>(pages, first + kCardsPerStretch));
        site.write_cards(first, last, reader, outcomes[k], written);
      }
      if (!outcomes[k].failure.empty()) failed.store(true, std::memory_order_relaxed);
    }
    const std::lock_guard<std::mutex> lock(mutex);
    if (++finished == threads) all_done.notify_one();
  };
  // One writer is this thread, after the other two files: a thread of its
  // own would cost more than it gains.
  if (threads > 1)
    for (size_t t = 0; t < threads; ++t) workers.start(write_stretches);
  Site::Outcome first;
  if (!site.write_style(first) || !site.write_contents(first)) failed.store(true, std::memory_order_relaxed);
  if (threads == 1) write_stretches();
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (pages >= kProgressPages) {
      // Every tenth of the pages, on one line.
      size_t shown = 0;
      progress << "writing " << pages << " pages:" << std::flush;
      while (!all_done.wait_for(lock, kProgressInterval, [&] { return finished == threads || broken; })) {
        const size_t tenth = written.load() * kProgressSteps / pages;
        for (; shown < tenth; ++shown) progress << ' ' << (shown + 1) * (100 / kProgressSteps) << '%' << std::flush;
      }
      const size_t tenth = written.load() * kProgressSteps / pages;
      for (; shown < tenth; ++shown) progress << ' ' << (shown + 1) * (100 / kProgressSteps) << '%';
      progress << '\n';
    } else {
      all_done.wait(lock, [&] { return finished == threads || broken; });
    }
  }
  workers.join();
  bool ok = first.failure.empty();
  if (!ok) report << "rivuvu: " << first.failure << '\n';
  for (const Site::Outcome& outcome : outcomes) {
    report << outcome.warnings;
    if (!outcome.failure.empty()) {
      report << "rivuvu: " << outcome.failure << '\n';
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int export_card_file(const std::string& file, const std::string& dir, std::ostream& out,
                     std::ostream& err) {
  card::LineReader reader;
  if (const std::string why = reader.open(file); !why.empty()) {
    err << "rivuvu: " << file << " cannot be read: " << why << '\n';
    return kUnreadable;
  }
  platform::remove_stale_build_folders(dir);
  // A folder that does not exist yet is built whole beside it and named at
  // the end, its names made while the scan runs; into a folder that
  // exists, each page goes on its own. A build folder not published is
  // removed on the way out.
  platform::FileFolder build;
  std::optional<NameMaker> names;
  if (build.open_build_for(dir).empty()) names.emplace(build);
  ScanListener problems(names ? &*names : nullptr);
  const card::CardIndex index = card::scan_card_file(reader, problems);
  if (names) names->close();
  if (reader.failed()) {
    err << "rivuvu: " << file << " cannot be read: " << reader.reason() << '\n';
    return kUnreadable;
  }
  if (index.kind == card::FileKind::NotCards || index.cards.empty()) {
    err << "rivuvu: " << file << " is not a card file; nothing was written\n";
    return kFailed;
  }
  if (index.kind == card::FileKind::SourceCards) {
    err << "rivuvu: " << file
        << " is a source card file (card numbers in brackets): export its card file instead\n";
    return kFailed;
  }
  bool published = false;
  if (names) {
    const Site site(index, file, dir, build, &*names);
    // The warnings wait for the folder's fate: should its name be taken,
    // the pages are written once more, and their warnings with them.
    std::ostringstream report;
    const bool whole = write_site(site, err, report);
    if (!whole) {
      err << report.str();
      return kFailed;
    }
    names->stop();
    // Each name made is its card's, since the maker follows the scan's
    // cards; should one not be, and be no other file's, it goes before
    // the folder is seen.
    const std::vector<std::string>& made = names->names();
    if (made.size() > site.names().size() || !std::equal(made.begin(), made.end(), site.names().begin())) {
      std::unordered_set<std::string> files(site.names().begin(), site.names().end());
      files.insert(kStyleSheet);
      files.insert(kContentsPage);
      for (const std::string& name : made)
        if (!files.contains(name)) build.remove(name);
    }
    std::string why;
    switch (build.publish(why)) {
      case platform::FileFolder::Published::Yes:
        err << report.str();
        published = true;
        break;
      case platform::FileFolder::Published::Taken:
        // Someone made the folder meanwhile: the pages go into it one by one.
        build.discard();
        break;
      case platform::FileFolder::Published::Failed:
        err << report.str() << "rivuvu: cannot write to " << dir << ": " << why << '\n';
        return kFailed;
    }
  }
  if (!published) {
    if (const std::string why = platform::make_directory(dir); !why.empty()) {
      err << "rivuvu: cannot write to " << dir << ": " << why << '\n';
      return kFailed;
    }
    platform::FileFolder folder;
    if (const std::string why = folder.open(dir); !why.empty()) {
      err << "rivuvu: cannot write to " << dir << ": " << why << '\n';
      return kFailed;
    }
    if (!write_site(Site(index, file, dir, folder, nullptr), err, err)) return kFailed;
  }
  if (problems.errors > 0)
    err << "rivuvu: " << file << " has " << problems.errors
        << " errors; rivuvu --check " << file << " lists them\n";
  out << index.cards.size() + 1 << " pages written to " << dir << '\n';
  return kWrote;
}

}  // namespace rivuvu::html
