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

FileFolder::~FileFolder() { windows::close_file(file_); }

std::string FileFolder::open(const std::string& dir) {
  // A folder opens only with backup semantics; it is held open, so that it
  // cannot be renamed or removed while its pages are written.
  HANDLE h = windows::open_host_file(dir, FILE_LIST_DIRECTORY, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE);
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
  std::string folder = path_of(handle_of(file_));
  if (folder.empty()) return windows::last_error_text();
  if (!is_separator(folder.back())) folder.push_back('\\');
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string temp = folder + temporary_name(name);
    HANDLE h = windows::open_host_file(temp, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return windows::last_error_text();
    }
    std::string why;
    if (!windows::write_all_bytes(h, bytes.data(), bytes.size())) why = windows::last_error_text();
    if (!::CloseHandle(h) && why.empty()) why = windows::last_error_text();
    if (why.empty() && !::MoveFileExW(windows::wide_name(temp).c_str(), windows::wide_name(folder + name).c_str(),
                                      MOVEFILE_REPLACE_EXISTING))
      why = windows::last_error_text();
    if (!why.empty()) ::DeleteFileW(windows::wide_name(temp).c_str());
    return why;
  }
  return windows::error_text(ERROR_FILE_EXISTS);
}

// This host builds no folder beside its folder: the pages go in one by one.
std::string FileFolder::open_build_for(const std::string&) { return "no build folders on this host"; }

std::string FileFolder::make_name(const std::string&) const { return "no build folders on this host"; }

void FileFolder::remove(const std::string&) const {}

FileFolder::Published FileFolder::publish(std::string&) { return Published::Taken; }

void FileFolder::discard() {
  windows::close_file(file_);
  file_ = NativeFile();
}

void remove_stale_build_folders(const std::string&) {}

}  // namespace rivuvu::platform
