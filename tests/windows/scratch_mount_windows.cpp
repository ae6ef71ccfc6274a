// ScratchMount on Windows: a test process cannot mount a file system of its
// own, so nothing is ever mounted (the tests then take their other way, or
// skip). The small drive that the full-disk tests need is made for them by
// cmake/wine-run (tests/windows/full_disk_windows_test.cpp).
#include "robustness/scratch_mount.h"

namespace rivuvu::test {

ScratchMount::ScratchMount(const std::string& dir, size_t) : dir_(dir) {}
ScratchMount::~ScratchMount() = default;
bool ScratchMount::make_read_only() { return false; }
bool can_mount() { return false; }

}  // namespace rivuvu::test
