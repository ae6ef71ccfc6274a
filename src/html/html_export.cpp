#include "html/html_export.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/exit_status.h"
#include "card/card_scan.h"
#include "html/card_pages.h"
#include "html/contents_page.h"
#include "html/search_index.h"
#include "html/site.h"
#include "html/site_files.h"
#include "html/site_folder.h"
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
// Into a build folder, whose names one thread makes ahead of them, the
// writers follow that thread: with each page's part of the page of all
// cards and of the search index to make as well, eight keep up with it
// (measured on the 100 MB benchmark card file: four ended 0.06 to 0.17 s
// after the last name, six and eight with it, eight a little sooner).
constexpr unsigned kMostBuildThreads = 8;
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
// The site's files that no card gives, written whole: their names are
// made first. The page of all cards and the search index are written in
// pieces, and made by their writers.
constexpr std::array<const char*, 4> kMadeFirst = {kStyleSheet, kSearchScript, kContentsPage, kSearchPage};
// The site's files that are not pages of cards.
const std::vector<std::string>& site_files() {
  static const std::vector<std::string> files = {kStyleSheet, kSearchScript, kSearchIndex, kContentsPage,
                                                 kAllPage,    kSearchPage,   kSiteMark};
  return files;
}
// The pages that are no card's: the contents, all cards, the search.
constexpr size_t kSitePages = 3;
// Times a site is put in place of a folder that others make meanwhile.
constexpr int kPublishAttempts = 3;

// Makes the names of a new site's files in its build folder while the
// scan still runs, in file order, on a thread of its own: the host makes a
// folder's names one at a time, and that, not the pages' text, is most of
// an export's time. The scan hands it each card as it meets its start
// line; a page's writer waits until its name is made, so that the maker
// has the folder to itself.
class NameMaker {
 public:
  // Where the host can make no thread (a tight limit of memory), the
  // names are made on the calling thread once the scan has ended.
  explicit NameMaker(const platform::FileFolder& folder)
      : folder_(folder), here_(!crew_.try_start([this] { run(); })) {}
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
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      more_.notify_one();
    }
    if (here_) run();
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
    for (;;) {
      const uint32_t seen = made_changed_.now();
      if (made_.load(std::memory_order_acquire) > c) return;
      made_changed_.sleep_while(seen);
    }
  }
  // After stop(): the names made, card by card in file order.
  const std::vector<std::string>& names() const { return names_; }

 private:
  void run() {
    for (const char* name : kMadeFirst) static_cast<void>(folder_.make_name(name));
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
        // Waking costs the maker a call to the host: the writers that wait
        // are woken once every kNamesPerWake names.
        if ((c + 1) % kNamesPerWake == 0) made_changed_.count();
      }
      numbers.clear();
    }
    // Every writer goes on by itself from now on.
    made_.store(UINT32_MAX, std::memory_order_release);
    made_changed_.count();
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
    made_changed_.count();
  }

  const platform::FileFolder& folder_;
  std::mutex mutex_;
  std::condition_variable more_;
  std::vector<int> numbers_;  // handed over, not yet taken
  bool idle_ = false, closed_ = false;
  std::atomic<bool> stopped_{false};
  std::atomic<uint32_t> made_{0};
  mutable platform::ChangeCount made_changed_;  // counted when writers should look at made_
  std::vector<std::string> names_;
  platform::ThreadCrew crew_{[this] { give_up(); }};  // its thread goes first
  const bool here_;  // no thread could be made: close() makes the names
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

// A file of the site written in pieces that come in any order from any
// thread, each written once those before it are: the writer of a piece
// that is next writes it, and the pieces that wait for it, while the
// others go on.
class OrderedFile {
 public:
  explicit OrderedFile(platform::FolderFile& file) : file_(file) {}

  // Piece `k` (from 0); empty pieces count too.
  void put(size_t k, std::string piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.emplace(k, std::move(piece));
    if (writing_) return;
    writing_ = true;
    while (!waiting_.empty() && waiting_.begin()->first == next_) {
      std::string bytes = std::move(waiting_.begin()->second);
      waiting_.erase(waiting_.begin());
      lock.unlock();
      std::string why = failure_.empty() ? file_.write(bytes) : std::string();
      lock.lock();
      if (!why.empty() && failure_.empty()) failure_ = std::move(why);
      ++next_;
    }
    writing_ = false;
  }
  // Once every piece is put: the host's reason when one was not written.
  const std::string& failure() const { return failure_; }

 private:
  platform::FolderFile& file_;
  std::mutex mutex_;
  std::map<size_t, std::string> waiting_;
  size_t next_ = 0;
  bool writing_ = false;
  std::string failure_;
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

  // The files that no card gives, each whole.
  bool write_fixed(Outcome& outcome) const {
    // Their names are the maker's first: it has the folder to itself until
    // they are made.
    if (made_ != nullptr) made_->wait_for(0);
    return write_file(kStyleSheet, style_sheet(), outcome) && write_file(kSearchScript, search_script(), outcome) &&
           write_file(kContentsPage, contents_page(site_), outcome) &&
           write_file(kSearchPage, search_page(site_), outcome);
  }
  // Writes the pages of the cards [first, last), reading their lines in
  // one pass from `reader` (open on the file, read from anywhere), and
  // gives their parts of the page of all cards and of the index as
  // piece `k` of each. `written` counts the pages written, for progress.
  void write_cards(uint32_t first, uint32_t last, size_t k, card::LineReader& reader, OrderedFile& all,
                   OrderedFile& search, Outcome& outcome, std::atomic<size_t>& written) const;
  // Opens a file of the site written in pieces.
  bool create(const std::string& name, platform::FolderFile& file, Outcome& outcome) const {
    return failed(name, folder_.create(name, file), outcome);
  }
  bool commit(const std::string& name, platform::FolderFile& file, const std::string& failure,
              Outcome& outcome) const {
    return failed(name, failure.empty() ? file.commit() : failure, outcome);
  }
  bool write_file(const std::string& name, std::string_view bytes, Outcome& outcome) const {
    return failed(name, folder_.write_whole(name, bytes), outcome);
  }
  size_t card_count() const { return site_.card_count(); }
  const std::string& file() const { return file_; }
  const Site& site() const { return site_; }
  // True when the names are made ahead of the pages.
  bool building() const { return made_ != nullptr; }

 private:
  // True when `why` is empty; otherwise notes why `name` failed.
  bool failed(const std::string& name, const std::string& why, Outcome& outcome) const {
    if (why.empty()) return true;
    outcome.failure = "cannot write " + dir_ + "/" + name + ": " + why;
    return false;
  }

  const Site& site_;
  const std::string& file_;
  const std::string& dir_;
  const platform::FileFolder& folder_;
  const NameMaker* made_;
};

void SiteWriter::write_cards(uint32_t first, uint32_t last, size_t k, card::LineReader& reader, OrderedFile& all,
                             OrderedFile& search, Outcome& outcome, std::atomic<size_t>& written) const {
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
  StretchParts parts;
  const std::string why = render_card_pages(site_, file_, reader, first, last, sink, parts, outcome.warnings);
  if (!why.empty() && outcome.failure.empty()) outcome.failure = file_ + " " + why;
  all.put(k, std::move(parts.all));
  search.put(k, std::move(parts.search));
}

// Writes the site: the card pages on a few threads, which take stretches
// of kCardsPerStretch cards in file order and give their parts of the page
// of all cards and of the search index in that order, and the files that
// no card gives meanwhile. Shows the progress on `progress`, then the
// warnings in file order and the reason of each failure on `report`;
// false when a file could not be written.
bool write_site(const SiteWriter& site, std::ostream& progress, std::ostream& report) {
  const size_t pages = site.card_count();
  const unsigned most = site.building() ? kMostBuildThreads : kMostThreads;
  const size_t threads =
      std::clamp<size_t>(pages / kCardsPerThread, 1, std::max(1u, std::min(std::thread::hardware_concurrency(), most)));
  const size_t stretches = (pages + kCardsPerStretch - 1) / kCardsPerStretch;
  SiteWriter::Outcome first;
  platform::FolderFile all_file, index_file;
  if (!site.create(kAllPage, all_file, first) || !site.create(kSearchIndex, index_file, first)) {
    report << "rivuvu: " << first.failure << '\n';
    return false;
  }
  OrderedFile all(all_file), index(index_file);
  // The starts are the pieces before the first stretch's, the ends those
  // after the last's.
  all.put(0, all_page_start(site.site()));
  index.put(0, std::string(search_index_start()));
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
  // Where the host makes fewer writer threads than asked (a tight limit of
  // memory), those it made write the site; where it makes none, this
  // thread does.
  size_t started = 0;
  auto work = [&] {
    card::LineReader reader;
    const std::string why = reader.open(site.file());
    for (size_t k; !failed.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < stretches;) {
      if (!why.empty()) {
        outcomes[k].failure = site.file() + " cannot be read: " + why;
      } else {
        const auto from = static_cast<uint32_t>(k * kCardsPerStretch);
        const auto to = static_cast<uint32_t>(std::min<size_t>(pages, from + kCardsPerStretch));
        site.write_cards(from, to, k + 1, reader, all, index, outcomes[k], written);
      }
      if (!outcomes[k].failure.empty()) failed.store(true, std::memory_order_relaxed);
    }
    const std::lock_guard<std::mutex> lock(mutex);
    if (++finished == started) all_done.notify_one();
  };
  {
    // Writers that start before `started` is final count their end against
    // it under the same lock.
    const std::lock_guard<std::mutex> lock(mutex);
    while (started < threads && workers.try_start(work)) ++started;
  }
  if (started == 0) {
    started = 1;
    work();
  }
  if (!site.write_fixed(first)) failed.store(true, std::memory_order_relaxed);
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (pages >= kProgressPages) {
      // Every tenth of the pages, on one line.
      size_t shown = 0;
      progress << "writing " << pages << " pages:" << std::flush;
      while (!all_done.wait_for(lock, kProgressInterval, [&] { return finished == started || broken; })) {
        const size_t tenth = written.load() * kProgressSteps / pages;
        for (; shown < tenth; ++shown) progress << ' ' << (shown + 1) * (100 / kProgressSteps) << '%' << std::flush;
      }
      const size_t tenth = written.load() * kProgressSteps / pages;
      for (; shown < tenth; ++shown) progress << ' ' << (shown + 1) * (100 / kProgressSteps) << '%';
      progress << '\n';
    } else {
      all_done.wait(lock, [&] { return finished == started || broken; });
    }
  }
  workers.join();
  bool ok = first.failure.empty() && !failed.load();
  if (ok) {
    all.put(stretches + 1, all_page_end(site.site()));
    index.put(stretches + 1, std::string(search_index_end()));
    ok = site.commit(kAllPage, all_file, all.failure(), first) && site.commit(kSearchIndex, index_file, index.failure(), first);
  }
  if (!first.failure.empty()) report << "rivuvu: " << first.failure << '\n';
  for (const SiteWriter::Outcome& outcome : outcomes) {
    report << outcome.warnings;
    if (!outcome.failure.empty()) {
      report << "rivuvu: " << outcome.failure << '\n';
      ok = false;
    }
  }
  return ok;
}

// Writes the site's mark naming `files`; false, with the reason shown,
// when it cannot be written.
bool write_mark(const platform::FileFolder& folder, const std::string& dir, const std::vector<std::string>& files,
                std::ostream& err) {
  if (const std::string why = folder.write_whole(kSiteMark, site_mark(files)); !why.empty()) {
    err << "rivuvu: cannot write " << dir << "/" << kSiteMark << ": " << why << '\n';
    return false;
  }
  return true;
}

// Sorts what the site's folder holds.
EarlierSite examine(const platform::FileFolder& folder) {
  return examine_folder(
      folder.entries(), [&](const std::string& name, size_t most) { return folder.read_entry(name, most); },
      site_files());
}

// The names of the new site's files, pages and all.
std::vector<std::string> new_site_files(const Site& site) {
  std::vector<std::string> files = site_files();
  files.insert(files.end(), site.pages().begin(), site.pages().end());
  return files;
}

// The union of two lists of names, sorted.
std::vector<std::string> both(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

// Puts the site in its folder's place: the earlier site goes, and what
// else the folder holds is kept. Should another export make the folder
// meanwhile, the site takes its place as it takes an earlier site's,
// unless the folder is no place for it. False, with the reason shown,
// when the site could not be put in place.
bool publish_site(platform::FileFolder& folder, EarlierSite& earlier, const std::string& dir, std::ostream& err) {
  std::string why, left;
  for (int attempt = 0;; ++attempt) {
    const platform::FileFolder::Published published = folder.publish(earlier.carried, earlier.own, why, left);
    if (published == platform::FileFolder::Published::Yes) break;
    if (published == platform::FileFolder::Published::Failed) {
      err << "rivuvu: cannot write to " << dir << ": " << why << '\n';
      return false;
    }
    if (attempt == kPublishAttempts) why = "it was made again and again while the site was written";
    else if (why = folder.find_again(); why.empty()) why = (earlier = examine(folder)).refusal;
    if (!why.empty()) {
      err << "rivuvu: cannot write to " << dir << ": " << why << "; nothing was written\n";
      return false;
    }
  }
  if (!left.empty())
    err << "rivuvu: the earlier " << dir << " is left beside it as " << left
        << ": it holds files that are not its site's\n";
  return true;
}

// Why a scanned file gives no site; empty when it gives one.
std::string no_site(const card::CardIndex& index) {
  if (index.kind == card::FileKind::NotCards || index.cards.empty()) return "is not a card file; nothing was written";
  if (index.kind == card::FileKind::SourceCards)
    return "is a source card file (card numbers in brackets): export its card file instead";
  return {};
}

}  // namespace

int export_card_file(const std::string& file, const std::string& dir, std::ostream& out,
                     std::ostream& err) {
  card::LineReader reader;
  if (const std::string why = reader.open(file); !why.empty()) {
    err << "rivuvu: " << file << " cannot be read: " << why << '\n';
    return kUnreadable;
  }
  // The folder and what it holds: an earlier site of the program goes,
  // anything else that is no page stays; a folder with pages that no
  // export made is left as it is.
  platform::FileFolder folder;
  if (const std::string why = folder.find(dir); !why.empty()) {
    err << "rivuvu: cannot write to " << dir << ": " << why << '\n';
    return kFailed;
  }
  EarlierSite earlier = examine(folder);
  if (!earlier.refusal.empty()) {
    err << "rivuvu: cannot write to " << dir << ": " << earlier.refusal << "; nothing was written\n";
    return kFailed;
  }
  for (const std::string& left : folder.remove_stale_builds(is_site_file_name))
    err << "rivuvu: " << left << " beside " << dir
        << ", left by an export that was stopped, holds files that are no site's; it is kept\n";
  // The site is built whole beside its folder, its names made while the
  // scan runs; where it cannot be, each file goes into the folder itself.
  std::optional<NameMaker> names;
  if (folder.build().empty()) names.emplace(folder);
  ScanListener problems(names ? &*names : nullptr);
  const card::CardIndex index = card::scan_card_file(reader, problems);
  if (names) names->close();
  DocumentTitle title;
  if (!reader.failed() && no_site(index).empty()) title = find_document_title(index, reader);
  if (reader.failed()) {
    err << "rivuvu: " << file << " cannot be read: " << reader.reason() << '\n';
    return kUnreadable;
  }
  if (const std::string why = no_site(index); !why.empty()) {
    err << "rivuvu: " << file << " " << why << '\n';
    return kNoCardFile;
  }
  for (const card::LinkProblem& problem : card::link_problems(index)) {
    problems.report(problem.line, problem.severity, problem.text);
    // Links to such a number lead to the first card of it.
    if (problem.kind == card::LinkProblem::HeadingsCollide)
      err << file << ":" << problem.line << ": warning: " << problem.text << "; links lead to the first\n";
  }
  const Site site(index, title, file);
  const std::vector<std::string> files = new_site_files(site);
  if (!names) {
    if (const std::string why = folder.write_in_place(); !why.empty()) {
      err << "rivuvu: cannot write to " << dir << ": " << why << '\n';
      return kFailed;
    }
    // A site written in place is marked first with the earlier site's
    // files and the new one's: a folder that an export left half written
    // is still the export's own.
    if (!write_mark(folder, dir, both(earlier.own, files), err)) return kFailed;
  }
  if (!write_site(SiteWriter(site, file, dir, folder, names ? &*names : nullptr), err, err)) return kFailed;
  if (names) {
    names->stop();
    // Each name made is its card's, since the maker follows the scan's
    // cards; should one not be, and be no other file's, it goes before
    // the folder is seen.
    const std::vector<std::string>& made = names->names();
    if (made.size() > site.pages().size() || !std::equal(made.begin(), made.end(), site.pages().begin())) {
      const std::unordered_set<std::string> known(files.begin(), files.end());
      for (const std::string& name : made)
        if (!known.contains(name)) folder.remove(name);
    }
  } else {
    // In place, the earlier site's files that the new one has not go, and
    // then the mark names the new site's alone.
    const std::unordered_set<std::string> known(files.begin(), files.end());
    for (const std::string& name : earlier.own)
      if (!known.contains(name)) folder.remove(name);
    earlier.own.clear();
  }
  if (!write_mark(folder, dir, files, err) || !publish_site(folder, earlier, dir, err)) return kFailed;
  if (problems.errors > 0)
    err << "rivuvu: " << file << " has " << problems.errors
        << " errors; rivuvu --check " << file << " lists them\n";
  out << index.cards.size() + kSitePages << " pages written to " << dir << '\n';
  return kWrote;
}

}  // namespace rivuvu::html
