// An open file as the platform's classes hold it: a value that only the
// host files make and read (a descriptor on one host, a handle on another),
// so that no header carries a host's own type.
#pragma once

#include <cstdint>

namespace rivuvu::platform {

class NativeFile {
 public:
  constexpr NativeFile() = default;
  static constexpr NativeFile from_raw(intptr_t raw) { return NativeFile(raw); }

  constexpr bool is_open() const { return raw_ != kClosed; }
  constexpr intptr_t raw() const { return raw_; }
  friend constexpr bool operator==(NativeFile, NativeFile) = default;

 private:
  // No host gives this value to an open file.
  static constexpr intptr_t kClosed = -1;
  constexpr explicit NativeFile(intptr_t raw) : raw_(raw) {}
  intptr_t raw_ = kClosed;
};

}  // namespace rivuvu::platform
