// The host part of the text reader and writer on Windows: handles of the
// wide API, temporary files renamed over their destination with
// MoveFileExW (write-through), share modes in place of POSIX locks.
#include "platform/text_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/windows_host.h"

namespace rivuvu::platform {
namespace {

using windows::close_file;
using windows::file_of;
using windows::handle_of;
using windows::wide_name;

constexpr size_t kIoBlock = 1 << 18;
// How long a run waits between two tries at a file that another run holds.
constexpr DWORD kRetryMillis = 20;

FileStamp stamp_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return {};
  FileStamp s;
  s.device = info.dwVolumeSerialNumber;
  s.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  s.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const uint64_t ticks = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                         info.ftLastWriteTime.dwLowDateTime;
  s.mtime_ns = static_cast<int64_t>(ticks) * 100;  // 100 ns ticks
  return s;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string parent_of(const std::string& host) {
  const size_t at = host.find_last_of("\\/");
  if (at == std::string::npos) {
    if (host.size() >= 2 && host[1] == ':') return host.substr(0, 2);  // "B:NAME"
    return ".";
  }
  if (at == 0 || (at == 2 && host[1] == ':')) return host.substr(0, at + 1);  // a root
  return host.substr(0, at);
}

std::string leaf_of(const std::string& host) {
  const size_t at = host.find_last_of("\\/");
  if (at == std::string::npos) return host.size() >= 2 && host[1] == ':' ? host.substr(2) : host;
  return host.substr(at + 1);
}

std::string in_folder(const std::string& folder, const std::string& leaf) {
  if (folder.empty() || folder == ".") return leaf;
  if (is_separator(folder.back()) || folder.back() == ':') return folder + leaf;
  return folder + "\\" + leaf;
}

DWORD attributes_of(const std::string& host) { return ::GetFileAttributesW(wide_name(host).c_str()); }

bool is_folder(const std::string& host) {
  const DWORD a = attributes_of(host);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A disk file (no device, no pipe) that is not a folder and, for `own`, not
// reached through a link.
bool is_regular(HANDLE h, bool no_link) {
  if (::GetFileType(h) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return false;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  return !(no_link && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
}

// Temporary names beside the destination: ".LEAF.PID.RANDOM".
std::string temp_prefix(const std::string& leaf) { return "." + leaf + "."; }

// The process id in a temporary name of the destination `leaf`, or 0.
unsigned long temp_owner_pid(const std::string& entry, const std::string& leaf) {
  const std::string prefix = temp_prefix(leaf);
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return 0;
  std::string_view rest = std::string_view(entry).substr(prefix.size());
  const size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == rest.size()) return 0;
  unsigned long pid = 0;
  for (char c : rest.substr(0, dot)) {
    if (c < '0' || c > '9' || pid > (1ul << 28)) return 0;
    pid = pid * 10 + static_cast<unsigned long>(c - '0');
  }
  return pid;
}

bool process_alive(unsigned long pid) {
  HANDLE p = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!p) return ::GetLastError() == ERROR_ACCESS_DENIED;  // another user's
  const bool alive = ::WaitForSingleObject(p, 0) == WAIT_TIMEOUT;
  ::CloseHandle(p);
  return alive;
}

// Removes the temporary files of the destination that a killed writer
// left. A writer that is still alive keeps its file open without sharing it
// for deletion, and its process is alive until its rename: neither kind of
// file is taken.
void remove_stale_temporaries(const std::string& folder, const std::string& leaf) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(wide_name(in_folder(folder, temp_prefix(leaf) + "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> stale;
  do {
    const std::string entry = windows::utf8_name(found.cFileName);
    const unsigned long pid = temp_owner_pid(entry, leaf);
    if (pid == 0 || pid == ::GetCurrentProcessId() || process_alive(pid)) continue;
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    stale.push_back(entry);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  for (const std::string& name : stale) ::DeleteFileW(wide_name(in_folder(folder, name)).c_str());
}

uint64_t random_number() {
  static LONG counter = 0;
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart) * 2654435761u + static_cast<uint64_t>(::InterlockedIncrement(&counter));
}

}  // namespace

bool TextReader::open(const std::string& name) {
  close();
  auto host = find_host_name(name);
  if (!host || is_folder(*host)) return false;
  HANDLE h = windows::open_host_file(*host, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return false;
  return adopt(file_of(h));
}

bool TextReader::open_regular(const std::string& name) {
  close();
  auto host = find_host_name(name);
  if (!host || is_folder(*host)) return false;
  HANDLE h = windows::open_host_file(*host, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (!is_regular(h, false)) {
    ::CloseHandle(h);
    return false;
  }
  return adopt(file_of(h));
}

bool TextReader::open_own(const std::string& name) {
  close();
  auto host = find_host_name(name);
  if (!host || is_folder(*host)) return false;
  HANDLE h = windows::open_host_file(*host, GENERIC_READ, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (!is_regular(h, true)) {
    ::CloseHandle(h);
    return false;
  }
  return adopt(file_of(h));
}

FileStamp TextReader::current_stamp() const {
  if (!file_.is_open()) return {};
  return stamp_of(handle_of(file_));
}

bool TextReader::adopt(NativeFile file) {
  file_ = file;
  stamp_ = stamp_of(handle_of(file));
  at_end_ = stopped_ = failed_ = false;
  file_offset_ = 0;
  size_buffer(kIoBlock + kLineBuffer);
  next_ = end_ = 0;
  return true;
}

bool TextReader::open_shared(NativeFile file) {
  close();
  if (!file.is_open()) return false;
  HANDLE own = nullptr;
  const HANDLE process = ::GetCurrentProcess();
  if (!::DuplicateHandle(process, handle_of(file), process, &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) return false;
  LARGE_INTEGER start = {};
  if (!::SetFilePointerEx(own, start, nullptr, FILE_BEGIN) || !is_regular(own, false)) {
    ::CloseHandle(own);
    return false;
  }
  return adopt(file_of(own));
}

void TextReader::close() { close_file(file_); }

bool TextReader::refill(size_t& kept_start, size_t& kept_end) {
  if (at_end_ || !file_.is_open()) return false;
  const size_t kept = kept_end - kept_start;
  if (buffer_.size() < kept + kIoBlock + kLineSlack) size_buffer(kept + kIoBlock);
  const size_t room = buffer_.size() - kLineSlack;
  if (kept > 0 && kept_start > 0) std::memmove(buffer_.data(), buffer_.data() + kept_start, kept);
  kept_start = 0;
  kept_end = kept;
  next_ = end_ = kept;
  const int64_t n = windows::read_some(handle_of(file_), buffer_.data() + kept, room - kept);
  if (n < 0) failed_ = true;
  if (n <= 0) {
    at_end_ = true;
    return false;
  }
  end_ = kept + static_cast<size_t>(n);
  file_offset_ += static_cast<uint64_t>(n);
  map_special_bytes(kept, end_);
  return true;
}

bool TextReader::seek(uint64_t raw_position) {
  if (!file_.is_open()) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(raw_position);
  if (!::SetFilePointerEx(handle_of(file_), to, nullptr, FILE_BEGIN)) return false;
  file_offset_ = raw_position;
  next_ = end_ = 0;
  at_end_ = stopped_ = false;
  return true;
}

TextWriter::~TextWriter() { discard(); }

bool TextWriter::open(const std::string& name, Mode mode) {
  discard();
  mode_ = mode;
  failed_ = false;
  used_ = 0;
  file_size_ = -1;
  reserved_ = 0;
  auto host = find_host_name(name);
  if (!host) return false;
  host_target_ = *host;
  bool opened = false;
  if (mode == Mode::Append) {
    if (is_folder(host_target_)) return false;
    HANDLE h = windows::open_host_file(host_target_, FILE_APPEND_DATA, OPEN_ALWAYS);
    file_ = file_of(h);
    opened = file_.is_open();
  } else if (mode == Mode::Scratch) {
    opened = open_scratch();
  } else {
    opened = open_replacement();
  }
  if (!opened) return false;
  buffer_.resize(kIoBlock);
  return true;
}

bool TextWriter::open_replacement() {
  if (is_folder(host_target_)) return false;
  const std::string folder = parent_of(host_target_), leaf = leaf_of(host_target_);
  remove_stale_temporaries(folder, leaf);
  constexpr int kTries = 100;
  for (int i = 0; i < kTries; ++i) {
    const std::string temp = in_folder(folder, temp_prefix(leaf) + std::to_string(::GetCurrentProcessId()) + "." +
                                                   std::to_string(random_number() % 1000000000u));
    // Shared for reading only: no other run can remove it while it is
    // written (the share mode stands in for the POSIX host's lock).
    // Not hidden: the file keeps its attributes when it is renamed into
    // place.
    HANDLE h = windows::open_host_file(temp, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    file_ = file_of(h);
    host_temp_ = temp;
    file_size_ = 0;
    return true;
  }
  return false;
}

bool TextWriter::open_scratch() {
  // Opened unshared: a second run waits here until the first has dropped
  // it, and nobody can put another file in its place meanwhile.
  for (;;) {
    const DWORD attributes = attributes_of(host_target_);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
      return false;
    HANDLE h = windows::open_host_file(host_target_, GENERIC_READ | GENERIC_WRITE | DELETE, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, 0);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_SHARING_VIOLATION) {
        ::Sleep(kRetryMillis);
        continue;
      }
      return false;
    }
    if (!is_regular(h, true) || !::SetEndOfFile(h)) {
      ::CloseHandle(h);
      return false;
    }
    file_ = file_of(h);
    file_size_ = 0;
    return true;
  }
}

bool TextWriter::flush() {
  if (used_ == 0) return !failed_;
  if (!failed_ && !windows::write_all_bytes(handle_of(file_), buffer_.data(), used_)) failed_ = true;
  if (!failed_ && file_size_ >= 0) file_size_ += static_cast<int64_t>(used_);
  used_ = 0;
  return !failed_;
}

bool TextWriter::append_file_bytes(const std::string& name) {
  const std::string host = host_name(name);
  if (is_folder(host)) return false;
  HANDLE in = windows::open_host_file(host, GENERIC_READ, OPEN_EXISTING);
  if (in == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  if (file_.is_open() && flush()) ok = copy_bytes(file_of(in));
  file_size_ = -1;
  if (!file_.is_open()) failed_ = true;
  ::CloseHandle(in);
  return ok;
}

bool TextWriter::append_scratch_bytes(const TextWriter& scratch) {
  if (!scratch.scratch_file_.is_open()) return false;
  LARGE_INTEGER start = {};
  bool ok = ::SetFilePointerEx(handle_of(scratch.scratch_file_), start, nullptr, FILE_BEGIN) != 0;
  if (ok && file_.is_open() && flush()) ok = copy_bytes(scratch.scratch_file_);
  file_size_ = -1;
  if (!file_.is_open()) failed_ = true;
  return ok;
}

bool TextWriter::copy_bytes(NativeFile in) {
  std::vector<char> block(kIoBlock);
  for (;;) {
    const int64_t n = windows::read_some(handle_of(in), block.data(), block.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!windows::write_all_bytes(handle_of(file_), block.data(), static_cast<size_t>(n))) {
      failed_ = true;
      return true;
    }
  }
}

bool TextWriter::finish() {
  if (!file_.is_open()) return false;
  bool ok = flush();
  write_back_.reset();
  if (mode_ == Mode::Scratch) {
    scratch_file_ = file_;
    file_ = {};
    if (!ok) discard();
    return ok;
  }
  if (!::CloseHandle(handle_of(file_))) ok = false;
  file_ = {};
  if (!ok) discard();
  return ok;
}

bool TextWriter::publish() {
  if (mode_ == Mode::Append || mode_ == Mode::Scratch) return true;
  if (host_temp_.empty()) return false;
  // The rename returns only once it is on the disk.
  bool ok = ::MoveFileExW(wide_name(host_temp_).c_str(), wide_name(host_target_).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) ::DeleteFileW(wide_name(host_temp_).c_str());
  host_temp_.clear();
  release_lock();
  return ok;
}

void TextWriter::discard() {
  write_back_.reset();
  if (mode_ == Mode::Scratch && file_.is_open()) std::swap(file_, scratch_file_);
  if (scratch_file_.is_open()) {
    // Still held unshared, so the name leads to this file: it goes when the
    // handle closes.
    FILE_DISPOSITION_INFO remove = {TRUE};
    if (!::SetFileInformationByHandle(handle_of(scratch_file_), FileDispositionInfo, &remove, sizeof remove)) {
      close_file(scratch_file_);
      ::DeleteFileW(wide_name(host_target_).c_str());
    }
    close_file(scratch_file_);
  }
  close_file(file_);
  if (!host_temp_.empty()) {
    ::DeleteFileW(wide_name(host_temp_).c_str());
    host_temp_.clear();
  }
  release_lock();
  used_ = 0;
}

void TextWriter::release_lock() { close_file(lock_file_); }

// A folder cannot be locked on Windows: a named mutex of the folder's full
// path (in upper case, as the file system compares names) stands in.
PublishLock::PublishLock(const std::string& name) {
  auto host = find_host_name(name);
  if (!host) return;
  const std::wstring folder = wide_name(parent_of(*host));
  std::vector<wchar_t> full(MAX_PATH + 1);
  DWORD n = ::GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n + 1);
    n = ::GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return;
  std::wstring path(full.data(), n);
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  ::CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  // A mutex name may hold no backslash; the path's hash names it.
  const size_t hash = std::hash<std::wstring>{}(path);
  const std::wstring mutex_name = L"Local\\rivuvu-publish-" + std::to_wstring(hash);
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  if (!mutex) return;
  const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return;
  }
  file_ = file_of(mutex);
}

PublishLock::~PublishLock() {
  if (!file_.is_open()) return;
  ::ReleaseMutex(handle_of(file_));
  close_file(file_);
}

}  // namespace rivuvu::platform
