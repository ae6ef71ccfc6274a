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

#include "base/exit_status.h"
#include "card/card_scan.h"
#include "html/card_pages.h"
#include "html/contents_page.h"
#include "html/site.h"
#include "platform/byte_file.h"
#include "platform/worker_threads.h"

namespace rivuvu::html {
namespace {

using card::kNoCard;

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
// Exit statuses, from the program's one table.
constexpr int kWrote = status_code(ExitStatus::Success);
constexpr int kNoCardFile = status_code(ExitStatus::WrongInput);
constexpr int kFailed = status_code(ExitStatus::FileFailed);
constexpr int kUnreadable = status_code(ExitStatus::FileFailed);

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
  void card_opened(uint32_t, int number) override {
    if (names_ != nullptr) names_->card_opened(number);
  }
  uint64_t errors = 0;

 private:
  NameMaker* names_;
};

// Writes the files of a site into its folder.
class SiteWriter {
 public:
  // `made`, when given, makes the pages' names in `folder` ahead of them.
  SiteWriter(const Site& site, const std::string& file, const std::string& dir, const platform::FileFolder& folder,
             const NameMaker* made)
      : site_(site), file_(file), dir_(dir), folder_(folder), made_(made) {}

  // What one writer of pages has met: the warnings to show, and why it
  // stopped (empty while it goes on).
  struct Outcome {
    std::string warnings, failure;
  };

  bool write_style(Outcome& outcome) const { return write_file(kStyleSheet, style_sheet(), outcome); }
  bool write_contents(Outcome& outcome) const { return write_file(kContentsPage, contents_page(site_), outcome); }
  // Writes the pages of the cards [first, last), reading their lines in
  // one pass from `reader` (open on the file, read from anywhere).
  // `written` counts the pages written, for progress.
  void write_cards(uint32_t first, uint32_t last, card::LineReader& reader, Outcome& outcome,
                   std::atomic<size_t>& written) const;
  size_t card_count() const { return site_.card_count(); }
  const std::string& file() const { return file_; }
  // True when the names are made ahead of the pages.
  bool building() const { return made_ != nullptr; }

 private:
  bool write_file(const std::string& name, std::string_view bytes, Outcome& outcome) const;

  const Site& site_;
  const std::string& file_;
  const std::string& dir_;
  const platform::FileFolder& folder_;
  const NameMaker* made_;
};

bool SiteWriter::write_file(const std::string& name, std::string_view bytes, Outcome& outcome) const {
  const std::string why = folder_.write_whole(name, bytes);
  if (why.empty()) return true;
  outcome.failure = "cannot write " + dir_ + "/" + name + ": " + why;
  return false;
}

void SiteWriter::write_cards(uint32_t first, uint32_t last, card::LineReader& reader, Outcome& outcome,
                             std::atomic<size_t>& written) const {
  // Each page goes into the folder once its name is made.
  class Sink : public PageSink {
   public:
    Sink(const SiteWriter& writer, Outcome& outcome, std::atomic<size_t>& written)
        : writer_(writer), outcome_(outcome), written_(written) {}
    bool page(uint32_t c, std::string_view page) override {
      if (writer_.made_ != nullptr) writer_.made_->wait_for(c);
      if (!writer_.write_file(writer_.site_.page(c), page, outcome_)) return false;
      written_.fetch_add(1, std::memory_order_relaxed);
      return true;
    }

   private:
    const SiteWriter& writer_;
    Outcome& outcome_;
    std::atomic<size_t>& written_;
  } sink(*this, outcome, written);
  const std::string why = render_card_pages(site_, file_, reader, first, last, sink, outcome.warnings);
  if (!why.empty() && outcome.failure.empty()) outcome.failure = file_ + " " + why;
}

// Writes the style sheet, the contents and the card pages: the pages on a
// few threads, which take stretches of kCardsPerStretch cards in file
// order, and the other two meanwhile. Shows the progress on `progress`,
// then the warnings in file order and the reason of each failure on
// `report`; false when a file could not be written.
bool write_site(const SiteWriter& site, std::ostream& progress, std::ostream& report) {
  const size_t pages = site.card_count();
  const unsigned most = site.building() ? kMostBuildThreads : kMostThreads;
  const size_t threads =
      std::clamp<size_t>(pages / kCardsPerThread, 1, std::max(1u, std::min(std::thread::hardware_concurrency(), most)));
  const size_t stretches = (pages + kCardsPerStretch - 1) / kCardsPerStretch;
  std::vector<SiteWriter::Outcome> outcomes(stretches);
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
  for (size_t t = 0; t < threads; ++t) {
    workers.start([&] {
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
    });
  }
  SiteWriter::Outcome first;
  if (!site.write_style(first) || !site.write_contents(first)) failed.store(true, std::memory_order_relaxed);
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
  for (const SiteWriter::Outcome& outcome : outcomes) {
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
    return kNoCardFile;
  }
  if (index.kind == card::FileKind::SourceCards) {
    err << "rivuvu: " << file
        << " is a source card file (card numbers in brackets): export its card file instead\n";
    return kNoCardFile;
  }
  for (const card::LinkProblem& problem : card::link_problems(index)) {
    problems.report(problem.line, problem.severity, problem.text);
    // Links to such a number lead to the first card of it.
    if (problem.kind == card::LinkProblem::HeadingsCollide)
      err << file << ":" << problem.line << ": warning: " << problem.text << "; links lead to the first\n";
  }
  const Site site(index);
  bool published = false;
  if (names) {
    const SiteWriter writer(site, file, dir, build, &*names);
    // The warnings wait for the folder's fate: should its name be taken,
    // the pages are written once more, and their warnings with them.
    std::ostringstream report;
    const bool whole = write_site(writer, err, report);
    if (!whole) {
      err << report.str();
      return kFailed;
    }
    names->stop();
    // Each name made is its card's, since the maker follows the scan's
    // cards; should one not be, and be no other file's, it goes before
    // the folder is seen.
    const std::vector<std::string>& made = names->names();
    if (made.size() > site.pages().size() || !std::equal(made.begin(), made.end(), site.pages().begin())) {
      std::unordered_set<std::string> files(site.pages().begin(), site.pages().end());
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
    if (!write_site(SiteWriter(site, file, dir, folder, nullptr), err, err)) return kFailed;
  }
  if (problems.errors > 0)
    err << "rivuvu: " << file << " has " << problems.errors
        << " errors; rivuvu --check " << file << " lists them\n";
  out << index.cards.size() + 1 << " pages written to " << dir << '\n';
  return kWrote;
}

}  // namespace rivuvu::html
