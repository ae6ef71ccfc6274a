#include "robustness/scratch_mount.h"

#include <sched.h>
#include <sys/mount.h>

namespace rivuvu::test {
namespace {

// Moves the process into a mount namespace of its own, once, with every
// mount private, so that its mounts never reach the host.
bool own_mount_namespace() {
  static const bool done = [] {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return done;
}

}  // namespace

bool can_mount() { return own_mount_namespace(); }

ScratchMount::ScratchMount(const std::string& dir, size_t bytes) : dir_(dir) {
  if (!own_mount_namespace()) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

ScratchMount::~ScratchMount() {
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

bool ScratchMount::make_read_only() {
  return mounted_ &&
         ::mount("tmpfs", dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

}  // namespace rivuvu::test
