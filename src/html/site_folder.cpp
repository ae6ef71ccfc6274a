#include "html/site_folder.h"

#include <algorithm>
#include <unordered_set>

#include "html/site.h"

namespace rivuvu::html {
namespace {

constexpr std::string_view kMarkFirstLine = "rivuvu site 1";
// The most bytes of a mark read: far more than a site of the most cards
// names.
constexpr size_t kMostMarkBytes = 64 << 20;
// How a page of an export before there was a mark begins, and what its
// first bytes hold.
constexpr std::string_view kOldPageStart =
    "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
constexpr std::string_view kOldStyleLink = "<link rel=\"stylesheet\" href=\"style.css\">";
constexpr size_t kOldPageLook = 4096;
// A page larger than this is no index or contents page an export wrote.
constexpr size_t kMostOldPageBytes = 64 << 20;

bool ascii_iends_with(std::string_view name, std::string_view end) {
  if (name.size() < end.size()) return false;
  name = name.substr(name.size() - end.size());
  return std::equal(name.begin(), name.end(), end.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
  });
}

// A file that a browser shows as a page.
bool is_page_name(std::string_view name) {
  for (const char* end : {".html", ".htm", ".xhtml", ".shtml"})
    if (ascii_iends_with(name, end)) return true;
  return false;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name of a card's page: "NNN.html", "NNN-K.html", "card-N.html".
bool is_card_page_name(std::string_view name) {
  if (!name.ends_with(kPageExtension)) return false;
  name.remove_suffix(std::string_view(kPageExtension).size());
  if (name.starts_with("card-")) return all_digits(name.substr(5));
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos) return all_digits(name);
  return all_digits(name.substr(0, dash)) && all_digits(name.substr(dash + 1));
}

// The names that an export wrote before there was a mark.
bool is_old_site_file_name(std::string_view name) {
  return name == kIndexPage || name == kContentsPage || name == kStyleSheet || is_card_page_name(name);
}

// The names the mark gives; none when the bytes are no mark.
std::optional<std::unordered_set<std::string>> read_mark(std::string_view bytes) {
  if (!bytes.starts_with(kMarkFirstLine) || bytes.substr(kMarkFirstLine.size(), 1) != "\n") return std::nullopt;
  bytes.remove_prefix(kMarkFirstLine.size() + 1);
  std::unordered_set<std::string> names;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    const std::string_view name = bytes.substr(0, end);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
      return std::nullopt;
    names.emplace(name);
    bytes.remove_prefix(end + 1);
  }
  return names;
}

// Whether a page of the folder begins as an export's page did.
bool is_old_page(const std::optional<std::string>& bytes) {
  return bytes && bytes->starts_with(kOldPageStart) &&
         bytes->substr(0, kOldPageLook).find(kOldStyleLink) != std::string::npos;
}

}  // namespace

std::string site_mark(const std::vector<std::string>& files) {
  std::string mark(kMarkFirstLine);
  mark += '\n';
  for (const std::string& name : files) {
    mark += name;
    mark += '\n';
  }
  return mark;
}

bool is_site_file_name(std::string_view name) {
  for (const char* fixed : {kIndexPage, kContentsPage, kAllPage, kSearchPage, kStyleSheet, kSearchScript,
                            kSearchIndex, kSiteMark})
    if (name == fixed) return true;
  return is_card_page_name(name);
}

EarlierSite examine_folder(const std::vector<platform::FolderEntry>& entries,
                           const std::function<std::optional<std::string>(const std::string&, size_t)>& read,
                           const std::vector<std::string>& fixed) {
  using Kind = platform::FolderEntry::Kind;
  EarlierSite site;
  const auto own_file = [](const platform::FolderEntry& e) { return e.kind == Kind::File && e.own; };
  const auto named = [&](const char* name) {
    return std::find_if(entries.begin(), entries.end(), [&](const platform::FolderEntry& e) { return e.name == name; });
  };
  // Which of the folder's files are the earlier site's.
  std::function<bool(const platform::FolderEntry&)> earlier = [](const platform::FolderEntry&) { return false; };
  std::unordered_set<std::string> listed;
  if (const auto mark = named(kSiteMark); mark != entries.end()) {
    std::optional<std::unordered_set<std::string>> names;
    if (own_file(*mark))
      if (const std::optional<std::string> bytes = read(kSiteMark, kMostMarkBytes)) names = read_mark(*bytes);
    if (!names) {
      site.refusal = std::string("it holds ") + kSiteMark + ", which is no mark of a site of this program";
      return site;
    }
    listed = std::move(*names);
    listed.insert(kSiteMark);
    earlier = [&](const platform::FolderEntry& e) { return own_file(e) && listed.contains(e.name); };
  } else {
    // A site of an export before there was a mark: its index page and its
    // contents begin as such an export wrote them.
    const auto old_page = [&](const char* page) { return own_file(*named(page)) && is_old_page(read(page, kMostOldPageBytes)); };
    const bool old = named(kIndexPage) != entries.end()      ? old_page(kIndexPage)
                     : named(kContentsPage) != entries.end() ? old_page(kContentsPage)
                                                             : false;
    if (old) earlier = [&](const platform::FolderEntry& e) { return own_file(e) && is_old_site_file_name(e.name); };
  }
  for (const platform::FolderEntry& e : entries) {
    if (earlier(e)) {
      site.own.push_back(e.name);
      continue;
    }
    if (is_page_name(e.name)) {
      site.refusal = "it holds " + e.name + ", which no export made";
      return site;
    }
    if (std::find(fixed.begin(), fixed.end(), e.name) != fixed.end()) {
      site.refusal = "it holds " + e.name + ", which no export made, under the name of a file of the site";
      return site;
    }
    site.carried.push_back(e.name);
  }
  return site;
}

}  // namespace rivuvu::html
