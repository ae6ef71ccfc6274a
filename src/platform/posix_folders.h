// Folders and files of the POSIX host reached so that no other user can
// lead a run astray in a folder that others may write to (a sticky one, as
// /tmp is): another user's symbolic link there is never followed, and a
// folder is held open by its descriptor, so that what is made in it stays
// in it whatever is renamed meanwhile. For the POSIX host files alone.
#pragma once

#include <sys/stat.h>

#include <string>

namespace rivuvu::platform::posix {

// True when a link of the owner and state `link` in the folder `folder` may
// be followed, or replaced, by this user: the folder is neither sticky nor
// writable by everyone, or the link belongs to this user or to the
// folder's owner. The kernel's protected_symlinks rule, which many hosts
// leave off, applied by the program itself.
bool link_is_trusted(const struct stat& folder, const struct stat& link);

// The folder of a host path opened for use as the folder of *at calls
// (not necessarily for reading its entries), walked one component at a
// time from the root or the current folder; every symbolic link on the
// way, in the path or in a link's target, must be trusted. -1 with errno
// set when it cannot be reached (EACCES for a link that is not trusted).
int open_folder(const std::string& host_folder);

// The folder that holds the last component of `host_path`, opened as by
// open_folder(), and that component (set only on success; "" for a path
// that ends with a separator, "." or "..", which names no entry).
int open_parent(const std::string& host_path, std::string& leaf);

// Gives the entry `from` of the folder `folder` (AT_FDCWD for the current
// one) the name `to` in the same folder only while nothing has that name;
// false when it could not, and `taken` then says whether the name was
// there.
bool move_to_free_name_at(int folder, const std::string& from, const std::string& to, bool& taken);

// A regular file of this user with one link: nobody else's file, and no
// second name through which writing it would change another file.
inline bool is_own_single_file(const struct stat& st, uid_t user) {
  return S_ISREG(st.st_mode) && st.st_uid == user && st.st_nlink == 1;
}

}  // namespace rivuvu::platform::posix
