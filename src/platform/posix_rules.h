// The POSIX host's rules for names, shared by the POSIX host and the memory
// host, which mirrors it (posix_rules.cpp), and the two host calls that the
// lookup of a name needs from each of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rivuvu::platform {

// A program name as a host name before any lookup: the drive prefix
// dropped, separators made '/' (a 0x5C that is half of a double-byte
// character stays), transcoded to UTF-8 where it can be.
std::string posix_name_of(const std::string& name);

// True when the names are equal when ASCII letters are compared ignoring
// case.
bool ascii_case_equal(std::string_view a, std::string_view b);

// What each of the two hosts gives the name lookup of fs.h, which
// posix_rules.cpp walks for both.
namespace host {

// True when a host path names an entry as it is written (no link followed).
bool exists_as_written(const std::string& host_path);

// What a folder holds under a name compared ignoring ASCII case.
struct CaseMatch {
  std::optional<std::string> entry;  // the one entry that matches
  bool several = false;              // more than one entry matches
};
// The entry of `folder` ("" for the current folder) that matches
// `component` ignoring ASCII case.
CaseMatch find_entry_ignoring_case(const std::string& folder, std::string_view component);

}  // namespace host

}  // namespace rivuvu::platform
