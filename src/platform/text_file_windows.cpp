// The host part of the text writer on Windows: replacement files beside
// their destination, scratch files, share modes in place of POSIX locks,
// and a named mutex in place of a folder's lock.
#include "platform/text_file.h"

#include <functional>
#include <vector>

#include "platform/fs.h"
#include "platform/host_file.h"
#include "platform/windows_host.h"

namespace rivuvu::platform {
namespace {

using windows::close_file;
using windows::file_of;
using windows::handle_of;
using windows::wide_name;

// How long a run waits between two tries at a file that another run holds,
// and how long it waits before it says so.
constexpr DWORD kRetryMillis = 20;
constexpr DWORD kQuietWaitMillis = 1000;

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
    if (pid == 0 || pid == ::GetCurrentProcessId() || windows::process_alive(pid)) continue;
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

bool TextWriter::open_replacement() {
  if (windows::is_folder(host_target_)) return false;
  const std::string folder = parent_of(host_target_), leaf = leaf_of(host_target_);
  remove_stale_temporaries(folder, leaf);
  constexpr int kTries = 100;
  for (int i = 0; i < kTries; ++i) {
    const std::string temp = in_folder(folder, temp_prefix(leaf) + std::to_string(::GetCurrentProcessId()) + "." +
                                                   std::to_string(random_number() % 1000000000u));
    // Shared for reading only: no other run can remove it while it is
    // written (the share mode stands in for the POSIX host's lock).
    // Not hidden: the file keeps its attributes when it is renamed into
    // place. Readable, so that its bytes can be copied on into another file.
    HANDLE h = windows::open_host_file(temp, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    file_ = file_of(h);
    host_temp_ = temp;
    return true;
  }
  return false;
}

bool TextWriter::rename_temporary() {
  return mode_ == Mode::New ? host::move_to_free_name(host_temp_, host_target_, name_taken_)
                            : host::replace_file(host_temp_, host_target_);
}

void TextWriter::remove_temporary() { host::remove_file(host_temp_); }

bool TextWriter::open_scratch(const WaitNotice& on_wait) {
  // Opened unshared: a second run waits here until the first has dropped
  // it, and nobody can put another file in its place meanwhile.
  DWORD waited = 0;
  for (;;) {
    const DWORD attributes = windows::attributes_of(host_target_);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
      return false;
    HANDLE h = windows::open_host_file(host_target_, GENERIC_READ | GENERIC_WRITE | DELETE, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, 0);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_SHARING_VIOLATION) {
        ::Sleep(kRetryMillis);
        if (waited < kQuietWaitMillis && (waited += kRetryMillis) >= kQuietWaitMillis && on_wait) on_wait();
        continue;
      }
      return false;
    }
    if (!windows::is_regular(h, true) || !::SetEndOfFile(h)) {
      ::CloseHandle(h);
      return false;
    }
    file_ = file_of(h);
    return true;
  }
}

void TextWriter::remove_scratch() {
  // Still held unshared, so the name leads to this file: it goes when the
  // handle closes.
  FILE_DISPOSITION_INFO remove = {TRUE};
  if (!::SetFileInformationByHandle(handle_of(scratch_file_), FileDispositionInfo, &remove, sizeof remove)) {
    close_file(scratch_file_);
    ::DeleteFileW(wide_name(host_target_).c_str());
  }
  close_file(scratch_file_);
}

// A folder cannot be locked on Windows: a named mutex of the folder's full
// path (in upper case, as the file system compares names) stands in.
PublishLock::PublishLock(const std::string& name, const WaitNotice& on_wait) {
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
  DWORD waited = ::WaitForSingleObject(mutex, kQuietWaitMillis);
  if (waited == WAIT_TIMEOUT) {
    if (on_wait) on_wait();
    waited = ::WaitForSingleObject(mutex, INFINITE);
  }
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
