// The host's calls on files on Windows: handles of the wide API, renames
// with MoveFileExW that return once they are on the disk.
#include "platform/host_file.h"

#include <algorithm>

#include "platform/windows_host.h"

namespace rivuvu::platform {
namespace windows {

// The most bytes one ReadFile or WriteFile is asked for.
constexpr DWORD kLargestTransfer = 1u << 30;

int64_t read_some(HANDLE h, char* into, size_t size) {
  DWORD n = 0;
  // Clamped before the cast, since DWORD has 32 bits: a size of exactly 4 GiB would otherwise
  // become 0 and the read would look like the end of the file.
  const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, kLargestTransfer));
  // A pipe whose writer has closed its end fails with this error; it counts as the end of the
  // data, not as a read error.
  if (!::ReadFile(h, into, chunk, &n, nullptr)) return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  return n;
}

bool write_all_bytes(HANDLE h, const char* data, size_t size) {
  while (size > 0) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, kLargestTransfer));
    // A write that succeeds with 0 bytes would leave size unchanged and repeat forever, so it
    // counts as a failure.
    if (!::WriteFile(h, data, chunk, &n, nullptr) || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

// The handle is not inherited by child processes. A failed open gives INVALID_HANDLE_VALUE, not
// null.
HANDLE open_host_file(const std::string& host, DWORD access, DWORD creation, DWORD flags, DWORD share) {
  SECURITY_ATTRIBUTES no_inherit = {sizeof no_inherit, nullptr, FALSE};
  return ::CreateFileW(wide_name(host).c_str(), access, share, &no_inherit, creation, flags, nullptr);
}

DWORD attributes_of(const std::string& host) { return ::GetFileAttributesW(wide_name(host).c_str()); }

bool is_folder(const std::string& host) {
  const DWORD a = attributes_of(host);
  // INVALID_FILE_ATTRIBUTES has all its bits set, the folder bit too, so without the first test a
  // missing name would pass for a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Judges the open handle rather than the name, so the answer holds for the very file that will be
// read. The type is asked first because pipes and consoles are not disk files. With no_link, a
// reparse point is refused, which shows only when the handle was opened on the link itself.
bool is_regular(HANDLE h, bool no_link) {
  if (::GetFileType(h) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return false;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  return !(no_link && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
}

}  // namespace windows

namespace host {

using windows::file_of;
using windows::handle_of;
using windows::wide_name;

const size_t kIoBlock = 1 << 18;

int64_t read_some(NativeFile file, char* into, size_t size) { return windows::read_some(handle_of(file), into, size); }

bool write_all(NativeFile to, std::string_view bytes) {
  return windows::write_all_bytes(handle_of(to), bytes.data(), bytes.size());
}

bool seek_to(NativeFile file, uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(handle_of(file), to, nullptr, FILE_BEGIN) != 0;
}

bool write_all_at(NativeFile to, uint64_t offset, std::string_view bytes) {
  // The handle is not overlapped: the write goes through its file pointer,
  // which is put back afterwards.
  const LARGE_INTEGER none = {};
  LARGE_INTEGER was, at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  // The first call moves by 0 bytes just to learn the current position. If the second fails, the
  // pointer has not moved and nothing needs putting back.
  if (!::SetFilePointerEx(handle_of(to), none, &was, FILE_CURRENT) ||
      !::SetFilePointerEx(handle_of(to), at, nullptr, FILE_BEGIN))
    return false;
  const bool written = windows::write_all_bytes(handle_of(to), bytes.data(), bytes.size());
  // The pointer is put back before written is looked at, so a failed write restores it too; a
  // failed restore makes the whole call fail.
  return ::SetFilePointerEx(handle_of(to), was, nullptr, FILE_BEGIN) != 0 && written;
}

bool close_file(NativeFile file) { return ::CloseHandle(handle_of(file)) != 0; }

// Windows always tells: a default stamp when the handle gives nothing.
std::optional<FileStamp> stamp_of_file(NativeFile file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle_of(file), &info)) return FileStamp{};
  FileStamp s;
  s.device = info.dwVolumeSerialNumber;
  // The two halves make one 64-bit number: high 1 and low 2 give 4294967298. Widening comes before
  // the shift, as shifting a 32-bit value by 32 is undefined.
  s.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  s.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const uint64_t ticks = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                         info.ftLastWriteTime.dwLowDateTime;
  s.mtime_ns = static_cast<int64_t>(ticks) * 100;  // 100 ns ticks
  return s;
}

NativeFile open_for_reading(const std::string& host, ReadableFile kind) {
  if (windows::is_folder(host)) return {};
  // For Own the link itself is opened, not its target, so that is_regular can see the reparse
  // attribute and refuse it. The other kinds follow links.
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (kind == ReadableFile::Own ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = windows::open_host_file(host, GENERIC_READ, OPEN_EXISTING, flags);
  if (h == INVALID_HANDLE_VALUE) return {};
  if (kind != ReadableFile::AnyButFolder && !windows::is_regular(h, kind == ReadableFile::Own)) {
    ::CloseHandle(h);
    return {};
  }
  return file_of(h);
}

NativeFile open_again_from_start(NativeFile file) {
  HANDLE own = nullptr;
  const HANDLE process = ::GetCurrentProcess();
  // A duplicated handle shares its file pointer with the original, so the move to the start below
  // also moves the original's position. Closing one leaves the other open.
  if (!::DuplicateHandle(process, handle_of(file), process, &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) return {};
  LARGE_INTEGER start = {};
  if (!::SetFilePointerEx(own, start, nullptr, FILE_BEGIN) || !windows::is_regular(own, false)) {
    ::CloseHandle(own);
    return {};
  }
  return file_of(own);
}

NativeFile open_for_appending(const std::string& host) {
  if (windows::is_folder(host)) return {};
  // With append access alone, every write lands at the current end of the file. OPEN_ALWAYS keeps
  // the content of an existing file and makes a missing one.
  return file_of(windows::open_host_file(host, FILE_APPEND_DATA, OPEN_ALWAYS));
}

bool copy_by_host(NativeFile, NativeFile) { return false; }

bool replace_file(const std::string& from, const std::string& to) {
  // The rename returns only once it is on the disk.
  return ::MoveFileExW(wide_name(from).c_str(), wide_name(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void remove_file(const std::string& host) { ::DeleteFileW(wide_name(host).c_str()); }

bool move_to_free_name(const std::string& from, const std::string& to, bool& taken) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is there.
  taken = false;
  if (::MoveFileExW(wide_name(from).c_str(), wide_name(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0) return true;
  // Read at once, before another call can replace it. Only a clash of names sets taken; a missing
  // target folder, for example, returns false with taken still false.
  const DWORD error = ::GetLastError();
  taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  return false;
}

}  // namespace host
}  // namespace rivuvu::platform
