// A small file system of its own on a test folder: a tmpfs that fills up
// after a given size, or that can be made read-only, which even root cannot
// write to. It lives in a mount namespace of this test process (and the
// programs it starts), so nothing outside the test ever sees it.
#pragma once

#include <cstddef>
#include <string>

namespace rivuvu::test {

class ScratchMount {
 public:
  // Mounts a tmpfs of `bytes` on the existing folder `dir`. Where the host
  // allows no mounts (no privilege, no namespaces), mounted() is false and
  // the folder stays as it was.
  ScratchMount(const std::string& dir, size_t bytes);
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  // Makes the mounted file system read-only; false when that failed.
  bool make_read_only();

 private:
  std::string dir_;
  bool mounted_ = false;
};

// True when this process may mount file systems of its own.
bool can_mount();

}  // namespace rivuvu::test
