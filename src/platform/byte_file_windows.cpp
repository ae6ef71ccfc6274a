#include "platform/byte_file.h"

#include <algorithm>

#include <atomic>
#include <vector>

#include "platform/windows_host.h"

namespace rivuvu::platform {
namespace {

using windows::handle_of;

constexpr int kNameAttempts = 8;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The folder's path from its open handle.
std::string path_of(HANDLE folder) {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(folder, buf.data(), static_cast<DWORD>(buf.size()), 0);
    if (n == 0) return {};
    if (n < buf.size()) return windows::utf8_name(std::wstring_view(buf.data(), n));
    buf.resize(n + 1);
  }
}

// The folder's path as the system gives it, with one separator at its end.
std::string folder_prefix(HANDLE folder) {
  std::string path = path_of(folder);
  if (!path.empty() && !is_separator(path.back())) path.push_back('\\');
  return path;
}

std::string temporary_name(const std::string& name) {
  static std::atomic<uint64_t> counter{0};
  return "." + name + "." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(counter.fetch_add(1));
}

// Build folders tried under other names before giving up.
constexpr int kBuildAttempts = 8;

// The folder that holds `dir` ("" for the current one) and the last part
// of its name; false for a name without a last part of its own ("C:\",
// ".", "..").
bool split_folder_name(const std::string& dir, std::string& parent, std::string& leaf) {
  std::string name = dir;
  while (name.size() > 1 && is_separator(name.back()) && name[name.size() - 2] != ':') name.pop_back();
  const size_t cut = name.find_last_of("\\/:");
  parent = cut == std::string::npos ? "" : name.substr(0, cut + 1);
  leaf = cut == std::string::npos ? name : name.substr(cut + 1);
  return !leaf.empty() && leaf != "." && leaf != "..";
}

std::string in_folder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return is_separator(folder.back()) || folder.back() == ':' ? folder + name : folder + "\\" + name;
}

// ".LEAF.": how the names of the build folders of LEAF begin.
std::string build_prefix(const std::string& leaf) { return "." + leaf + "."; }

std::string build_name(const std::string& leaf) {
  static std::atomic<uint64_t> counter{0};
  return build_prefix(leaf) + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(counter.fetch_add(1));
}

// The process id in the name of a build folder of `leaf` (".LEAF.PID.N"),
// or 0 for a name that is not one.
unsigned long build_owner_pid(std::string_view entry, const std::string& leaf) {
  const std::string prefix = build_prefix(leaf);
  if (!entry.starts_with(prefix)) return 0;
  entry.remove_prefix(prefix.size());
  const size_t dot = entry.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == entry.size()) return 0;
  unsigned long pid = 0;
  for (const char c : entry.substr(0, dot)) {
    if (c < '0' || c > '9' || pid > (1ul << 28)) return 0;
    pid = pid * 10 + static_cast<unsigned long>(c - '0');
  }
  for (const char c : entry.substr(dot + 1))
    if (c < '0' || c > '9') return 0;
  return pid;
}

// What the folder `dir` holds, without "." and "..".
std::vector<FolderEntry> folder_entries(const std::string& dir) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(windows::wide_name(in_folder(dir, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = windows::utf8_name(found.cFileName);
    if (name == "." || name == "..") continue;
    FolderEntry::Kind kind = FolderEntry::Kind::File;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      kind = FolderEntry::Kind::Link;
    else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      kind = FolderEntry::Kind::Folder;
    // A file of another user stays out of the user's reach by the
    // system's rights.
    entries.push_back({name, kind, true});
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return entries;
}

// Removes the files `names` of the folder `dir`, and then the folder when
// `folder_too` and it is empty; false when the folder stays.
bool remove_in(const std::string& dir, const std::vector<std::string>& names, bool folder_too) {
  for (const std::string& name : names) ::DeleteFileW(windows::wide_name(in_folder(dir, name)).c_str());
  return folder_too && ::RemoveDirectoryW(windows::wide_name(dir).c_str());
}

bool move_name(const std::string& from, const std::string& to) {
  return ::MoveFileExW(windows::wide_name(from).c_str(), windows::wide_name(to).c_str(), 0) != 0;
}

}  // namespace

ByteReader::~ByteReader() { windows::close_file(file_); }

std::string ByteReader::open(const std::string& host_path) {
  const DWORD attributes = ::GetFileAttributesW(windows::wide_name(host_path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "is a folder";
  HANDLE h = windows::open_host_file(host_path, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return windows::last_error_text();
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return "is not a regular file";  // a device or a pipe may never end
  }
  LARGE_INTEGER size = {};
  ::GetFileSizeEx(h, &size);
  windows::close_file(file_);
  file_ = windows::file_of(h);
  size_ = static_cast<uint64_t>(size.QuadPart);
  failed_ = false;
  return {};
}

size_t ByteReader::read(char* data, size_t size) {
  if (!file_.is_open() || failed_) return 0;
  const int64_t n = windows::read_some(handle_of(file_), data, size);
  if (n >= 0) return static_cast<size_t>(n);
  failed_ = true;
  reason_ = windows::last_error_text();
  return 0;
}

std::optional<size_t> ByteReader::read_at(uint64_t offset, char* data, size_t size, std::string& why) const {
  if (!file_.is_open()) return 0;
  // A read at an offset of its own: ReadFile with the offset in an
  // OVERLAPPED, which a handle opened for plain reads serves in turn.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (::ReadFile(handle_of(file_), data, want, &n, &at)) return n;
  if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
  why = windows::last_error_text();
  return std::nullopt;
}

void ByteReader::seek(uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (file_.is_open() && !::SetFilePointerEx(handle_of(file_), to, nullptr, FILE_BEGIN)) {
    failed_ = true;
    reason_ = windows::last_error_text();
  }
}

std::string make_directory(const std::string& host_path) {
  if (host_path.empty()) return windows::error_text(ERROR_PATH_NOT_FOUND);
  // Each parent first, so that "a\b\c" works when only "a" exists; a drive
  // ("C:") and the root are there already.
  for (size_t i = 1; i <= host_path.size(); ++i) {
    if (i < host_path.size() && !is_separator(host_path[i])) continue;
    const std::string part = host_path.substr(0, i);
    if (part.back() == ':' || is_separator(part.back())) continue;
    if (!::CreateDirectoryW(windows::wide_name(part).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      // A parent that cannot be made (no rights, a drive that is not there)
      // may still exist: only the folder itself decides.
      if (i == host_path.size()) return windows::last_error_text();
    }
  }
  const DWORD attributes = ::GetFileAttributesW(windows::wide_name(host_path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return windows::last_error_text();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "is not a folder";
  return {};
}

FileFolder::~FileFolder() { discard(); }

void FileFolder::close() {
  windows::close_file(file_);
  windows::close_file(site_);
  hidden_.clear();
  leaf_.clear();
  exists_ = false;
  entries_.clear();
}

namespace {

// Opens a folder: only with backup semantics. It is held open, so that no
// other program removes it while its pages are written.
HANDLE open_folder(const std::string& dir) {
  return windows::open_host_file(dir, FILE_LIST_DIRECTORY, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE);
}

}  // namespace

// This host follows what a path names as the system does: a folder of
// another user is kept from the user by the system's rights.
std::string FileFolder::find(const std::string& dir) {
  discard();
  leaf_ = dir;  // the whole path: this host keeps folders by their paths
  return look();
}

std::string FileFolder::find_again() {
  windows::close_file(site_);
  exists_ = false;
  entries_.clear();
  return look();
}

std::string FileFolder::look() {
  const DWORD attributes = windows::attributes_of(leaf_);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return windows::error_text(error);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "is not a folder";
  HANDLE h = open_folder(leaf_);
  if (h == INVALID_HANDLE_VALUE) return windows::last_error_text();
  site_ = windows::file_of(h);
  exists_ = true;
  entries_ = folder_entries(leaf_);
  return {};
}

std::optional<std::string> FileFolder::read_entry(const std::string& name, size_t most) const {
  if (!site_.is_open()) return std::nullopt;
  HANDLE h = windows::open_host_file(in_folder(leaf_, name), GENERIC_READ, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> bytes;
  LARGE_INTEGER size;
  if (windows::is_regular(h, true) && ::GetFileSizeEx(h, &size) && static_cast<uint64_t>(size.QuadPart) <= most) {
    std::string read(static_cast<size_t>(size.QuadPart), '\0');
    size_t got = 0;
    while (got < read.size()) {
      const int64_t n = windows::read_some(h, read.data() + got, read.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == read.size()) bytes = std::move(read);
  }
  ::CloseHandle(h);
  return bytes;
}

std::vector<std::string> FileFolder::remove_stale_builds(const std::function<bool(std::string_view)>& ours) const {
  std::vector<std::string> left;
  std::string parent, leaf;
  if (!split_folder_name(leaf_, parent, leaf)) return left;
  for (const FolderEntry& entry : folder_entries(parent)) {
    const unsigned long pid = build_owner_pid(entry.name, leaf);
    if (pid == 0 || pid == ::GetCurrentProcessId() || entry.kind != FolderEntry::Kind::Folder || windows::process_alive(pid))
      continue;
    // A build folder that its export still holds open is not removed.
    const std::string folder = in_folder(parent, entry.name);
    std::vector<std::string> files;
    for (const FolderEntry& e : folder_entries(folder))
      if (e.kind == FolderEntry::Kind::File && ours(e.name)) files.push_back(e.name);
    if (!remove_in(folder, files, true) && ::GetLastError() == ERROR_DIR_NOT_EMPTY) left.push_back(entry.name);
  }
  return left;
}

// A new site is built in a folder beside its own and then moved into its
// place; an earlier site steps aside first, so that for that moment there
// is no site (this host exchanges no two folders in one step).
std::string FileFolder::build() {
  std::string parent, leaf;
  if (!split_folder_name(leaf_, parent, leaf)) return "no name of its own";
  if (exists_) {
    const DWORD attributes = windows::attributes_of(leaf_);
    // A link (a junction) stays where it is: the site goes into its folder.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return "a link";
  }
  for (int attempt = 0; attempt < kBuildAttempts; ++attempt) {
    const std::string hidden = in_folder(parent, build_name(leaf));
    if (!::CreateDirectoryW(windows::wide_name(hidden).c_str(), nullptr)) {
      if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return windows::last_error_text();
    }
    HANDLE h = open_folder(hidden);
    if (h == INVALID_HANDLE_VALUE) {
      const std::string why = windows::last_error_text();
      ::RemoveDirectoryW(windows::wide_name(hidden).c_str());
      return why;
    }
    windows::close_file(file_);
    file_ = windows::file_of(h);
    hidden_ = hidden;
    return {};
  }
  return windows::error_text(ERROR_ALREADY_EXISTS);
}

std::string FileFolder::write_in_place() {
  if (!exists_) {
    if (const std::string why = make_directory(leaf_); !why.empty()) return why;
    HANDLE h = open_folder(leaf_);
    if (h == INVALID_HANDLE_VALUE) return windows::last_error_text();
    site_ = windows::file_of(h);
    exists_ = true;
  }
  HANDLE h = open_folder(leaf_);
  if (h == INVALID_HANDLE_VALUE) return windows::last_error_text();
  windows::close_file(file_);
  file_ = windows::file_of(h);
  return {};
}

std::string FileFolder::link_or_replace(NativeFile, const std::string&) const {
  return "no nameless files on this host";  // never called: write_named is used
}

std::string FileFolder::write_whole(const std::string& name, std::string_view bytes) const {
  return hidden_.empty() ? write_named(name, bytes) : write_built(name, bytes);
}

std::string FileFolder::write_built(const std::string& name, std::string_view bytes) const {
  // Nobody else knows the build folder: a name made already is the empty
  // file make_name() made; any other name is made here. A link or a file
  // that is not that one is never written.
  // The maker may make the name between a look and a making: then it is
  // looked at once more.
  const std::string path = in_folder(hidden_, name);
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 2 && h == INVALID_HANDLE_VALUE; ++attempt) {
    h = windows::open_host_file(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                0);
    if (h != INVALID_HANDLE_VALUE) {
      LARGE_INTEGER size;
      if (!windows::is_regular(h, true) || !::GetFileSizeEx(h, &size) || size.QuadPart != 0) {
        ::CloseHandle(h);
        return "was made by someone else";
      }
      break;
    }
    h = windows::open_host_file(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return windows::last_error_text();
  std::string why;
  if (!windows::write_all_bytes(h, bytes.data(), bytes.size())) why = windows::last_error_text();
  if (!::CloseHandle(h) && why.empty()) why = windows::last_error_text();
  return why;
}

std::string FileFolder::write_named(const std::string& name, std::string_view bytes) const {
  FolderFile file;
  if (std::string why = create(name, file); !why.empty()) return why;
  if (std::string why = file.write(bytes); !why.empty()) return why;
  return file.commit();
}

std::string FileFolder::create(const std::string& name, FolderFile& file) const {
  windows::close_file(file.file_);
  file.folder_ = this;
  file.name_ = name;
  file.named_ = false;
  file.temporary_.clear();
  if (!hidden_.empty()) {
    HANDLE h = windows::open_host_file(in_folder(hidden_, name), GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE) return windows::last_error_text();
    file.file_ = windows::file_of(h);
    file.named_ = true;
    return {};
  }
  const std::string folder = folder_prefix(handle_of(file_));
  if (folder.empty()) return windows::last_error_text();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string temp = folder + temporary_name(name);
    HANDLE h = windows::open_host_file(temp, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return windows::last_error_text();
    }
    file.file_ = windows::file_of(h);
    file.temporary_ = temp;
    return {};
  }
  return windows::error_text(ERROR_FILE_EXISTS);
}

FolderFile::~FolderFile() {
  windows::close_file(file_);
  if (!temporary_.empty()) ::DeleteFileW(windows::wide_name(temporary_).c_str());
}

std::string FolderFile::write(std::string_view bytes) {
  if (!file_.is_open()) return windows::error_text(ERROR_INVALID_HANDLE);
  if (!windows::write_all_bytes(handle_of(file_), bytes.data(), bytes.size())) return windows::last_error_text();
  return {};
}

std::string FolderFile::commit() {
  if (!file_.is_open()) return windows::error_text(ERROR_INVALID_HANDLE);
  const HANDLE h = handle_of(file_);
  file_ = NativeFile();
  if (!::CloseHandle(h)) return windows::last_error_text();
  if (named_) return {};
  const std::string target = folder_prefix(handle_of(folder_->file_)) + name_;
  if (!::MoveFileExW(windows::wide_name(temporary_).c_str(), windows::wide_name(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
    return windows::last_error_text();
  temporary_.clear();
  return {};
}

std::string FileFolder::make_name(const std::string& name) const {
  if (hidden_.empty()) return "not a build folder";
  HANDLE h = windows::open_host_file(in_folder(hidden_, name), GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
  if (h == INVALID_HANDLE_VALUE) return windows::last_error_text();
  ::CloseHandle(h);
  return {};
}

void FileFolder::remove(const std::string& name) const {
  if (!hidden_.empty())
    ::DeleteFileW(windows::wide_name(in_folder(hidden_, name)).c_str());
  else if (file_.is_open())
    ::DeleteFileW(windows::wide_name(folder_prefix(handle_of(file_)) + name).c_str());
}

FileFolder::Published FileFolder::publish(const std::vector<std::string>& carried,
                                          const std::vector<std::string>& earlier, std::string& why,
                                          std::string& note) {
  if (hidden_.empty()) {
    if (!file_.is_open()) {
      why = windows::error_text(ERROR_INVALID_HANDLE);
      return Published::Failed;
    }
    for (const std::string& name : earlier) remove(name);
    close();
    return Published::Yes;
  }
  // No folder held open can be moved.
  windows::close_file(file_);
  windows::close_file(site_);
  std::vector<std::string> moved;
  const auto move_back = [&] {
    for (const std::string& name : moved) move_name(in_folder(hidden_, name), in_folder(leaf_, name));
  };
  for (const std::string& name : carried) {
    if (!move_name(in_folder(leaf_, name), in_folder(hidden_, name))) {
      why = "cannot keep " + name + " in the new site: " + windows::last_error_text();
      move_back();
      return Published::Failed;
    }
    moved.push_back(name);
  }
  std::string parent, leaf;
  split_folder_name(leaf_, parent, leaf);
  std::string aside;
  if (exists_) {
    aside = in_folder(parent, build_name(leaf));
    if (!move_name(leaf_, aside)) {
      why = windows::last_error_text();
      move_back();
      return Published::Failed;
    }
  }
  if (!move_name(hidden_, leaf_)) {
    const DWORD error = ::GetLastError();
    if (!aside.empty()) move_name(aside, leaf_);
    move_back();
    if (aside.empty() && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) return Published::Taken;
    why = windows::error_text(error);
    return Published::Failed;
  }
  hidden_.clear();
  if (!aside.empty() && !remove_in(aside, earlier, true)) note = aside.substr(parent.size());
  close();
  return Published::Yes;
}

void FileFolder::discard() {
  if (!hidden_.empty()) {
    windows::close_file(file_);
    std::vector<std::string> files;
    for (const FolderEntry& e : folder_entries(hidden_))
      if (e.kind == FolderEntry::Kind::File) files.push_back(e.name);
    remove_in(hidden_, files, true);
  }
  close();
}

}  // namespace rivuvu::platform
