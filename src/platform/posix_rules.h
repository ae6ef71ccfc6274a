// The POSIX host's rules for names that need no call to the host, shared by
// the POSIX host and the memory host, which mirrors it (posix_rules.cpp).
#pragma once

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

}  // namespace rivuvu::platform
