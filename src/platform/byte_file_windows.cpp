#include "platform/byte_file.h"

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

std::string temporary_name(const std::string& name) {
  static std::atomic<uint64_t> counter{0};
  return "." + name + "." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(counter.fetch_add(1));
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
  windows::close_file(file_);
  file_ = windows::file_of(h);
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
  leaf_.clear();
  exists_ = false;
  entries_.clear();
}

namespace {

// The folder's path as written, with one separator at its end.
std::string folder_prefix(HANDLE folder) {
  std::string path = path_of(folder);
  if (!path.empty() && !is_separator(path.back())) path.push_back('\\');
  return path;
}

// Opens a folder: only with backup semantics. It is held open, so that it
// cannot be renamed or removed while its pages are written.
HANDLE open_folder(const std::string& dir) {
  return windows::open_host_file(dir, FILE_LIST_DIRECTORY, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE);
}

}  // namespace

// This host follows what a path names as the system does: a folder of
// another user is kept from the user by the system's rights.
std::string FileFolder::find(const std::string& dir) {
  discard();
  leaf_ = dir;  // the whole path: this host writes the folder in place
  const DWORD attributes = windows::attributes_of(dir);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return windows::error_text(error);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "is not a folder";
  HANDLE h = open_folder(dir);
  if (h == INVALID_HANDLE_VALUE) return windows::last_error_text();
  site_ = windows::file_of(h);
  exists_ = true;
  WIN32_FIND_DATAW found;
  const std::wstring pattern = windows::wide_name(folder_prefix(h) + "*");
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND ? std::string() : windows::last_error_text();
  do {
    const std::string name = windows::utf8_name(found.cFileName);
    if (name == "." || name == "..") continue;
    FolderEntry::Kind kind = FolderEntry::Kind::File;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      kind = FolderEntry::Kind::Link;
    else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      kind = FolderEntry::Kind::Folder;
    entries_.push_back({name, kind, true});
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return {};
}

std::string FileFolder::find_again() {
  const std::string dir = leaf_;
  FileFolder again;
  if (std::string why = again.find(dir); !why.empty()) return why;
  std::swap(site_, again.site_);
  std::swap(exists_, again.exists_);
  std::swap(entries_, again.entries_);
  return {};
}

std::string FileFolder::look() { return {}; }

std::optional<std::string> FileFolder::read_entry(const std::string& name, size_t most) const {
  if (!site_.is_open()) return std::nullopt;
  HANDLE h = windows::open_host_file(folder_prefix(handle_of(site_)) + name, GENERIC_READ, OPEN_EXISTING,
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

// This host builds no folder beside the site's: no killed export leaves one.
std::vector<std::string> FileFolder::remove_stale_builds(const std::function<bool(std::string_view)>&) const {
  return {};
}

// This host builds no folder beside its folder: the pages go in one by one
// (a folder held open cannot be renamed here, and no two folders exchange
// their names in one step).
std::string FileFolder::build() { return "no build folders on this host"; }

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
  return write_named(name, bytes);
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
  const std::string target = folder_prefix(handle_of(folder_->file_)) + name_;
  if (!::MoveFileExW(windows::wide_name(temporary_).c_str(), windows::wide_name(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
    return windows::last_error_text();
  temporary_.clear();
  return {};
}

std::string FileFolder::make_name(const std::string&) const { return "no build folders on this host"; }

void FileFolder::remove(const std::string& name) const {
  if (file_.is_open()) ::DeleteFileW(windows::wide_name(folder_prefix(handle_of(file_)) + name).c_str());
}

FileFolder::Published FileFolder::publish(const std::vector<std::string>&, const std::vector<std::string>& earlier,
                                          std::string& why, std::string&) {
  if (!file_.is_open()) {
    why = windows::error_text(ERROR_INVALID_HANDLE);
    return Published::Failed;
  }
  for (const std::string& name : earlier) remove(name);
  close();
  return Published::Yes;
}

void FileFolder::discard() { close(); }

}  // namespace rivuvu::platform
