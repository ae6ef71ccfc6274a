// The portable part of the reasons: the name's host form and the host's text
// as the program's. The host part (failure_reason_<host>.cpp) asks the host.
#include "platform/failure_reason.h"

#include <cerrno>
#include <cstring>

#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/host_file.h"

namespace rivuvu::platform {
namespace {

// A name that matches several entries differing only in case names none.
constexpr const char* kAmbiguousName = "several names differ only in case";

std::string as_program_text(const std::string& host_text) {
  return utf8_to_cp932(host_text).value_or(host_text);
}

}  // namespace

std::string why_not_readable(const std::string& name) {
  const std::optional<std::string> host = find_host_name(name);
  if (!host) return kAmbiguousName;
  return as_program_text(host::why_not_readable(*host));
}

std::string why_name_taken() { return as_program_text(std::strerror(EEXIST)); }

std::string why_not_writable(const std::string& name) {
  const std::optional<std::string> host = find_host_name(name);
  if (!host) return kAmbiguousName;
  return as_program_text(host::why_not_writable(*host));
}

}  // namespace rivuvu::platform
