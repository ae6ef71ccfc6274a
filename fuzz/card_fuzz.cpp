// Any bytes as a card file, through the checker and the web page export:
// nothing crashes or hangs, the check's status is clean or has errors and
// it reports a summary line, every file the export writes is whole and
// valid UTF-8, and nothing is left beside the site.
//
// Both run on the memory host: its files exist in this process alone.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "base/exit_status.h"
#include "check/card_check.h"
#include "fuzz_support.h"
#include "html/html_export.h"

using rivuvu::fuzz::check;
namespace memory = rivuvu::platform::memory_host;

namespace {

bool is_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = p[i];
    size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    if (len == 3 && ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] >= 0xA0))) return false;
    if (len == 4 && ((c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] >= 0x90))) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const rivuvu::fuzz::FreshMemoryHost host;
  const std::string dir = "/card";
  const std::string file = dir + "/in.kmx";
  memory::put_file(file, std::string_view(reinterpret_cast<const char*>(data), size));

  std::ostringstream report;
  const int status = rivuvu::check::check_card_files({file}, report);
  check(status == rivuvu::check::kClean || status == rivuvu::check::kHasErrors, "check status");
  check(report.str().find(file + ": ") != std::string::npos && report.str().ends_with(" warnings\n"),
        "check summary line");

  const std::string site = dir + "/site";
  std::ostringstream out, err;
  const int exported = rivuvu::html::export_card_file(file, site, out, err);
  // The site is written, or the file is no card file; its folder can always
  // be written.
  check(exported == rivuvu::status_code(rivuvu::ExitStatus::Success) ||
            exported == rivuvu::status_code(rivuvu::ExitStatus::WrongInput),
        "export status");
  if (exported == 0) {
    for (const std::string& name : memory::list_folder(site)) {
      const std::string page = memory::file_bytes(site + "/" + name).value_or("(a folder)");
      check(is_utf8(page), "page is not UTF-8: " + name);
      check(name == ".rivuvu-site" || !name.starts_with('.'), "temporary file left: " + name);
      if (name.ends_with(".html")) check(page.ends_with("</html>\n"), "page not whole: " + name);
      // The search page loads the site's two scripts; no page holds one.
      if (name.ends_with(".html")) {
        std::string rest = page;
        if (name == "search.html")
          for (const std::string own : {"<script src=\"search-index.js\" defer></script>",
                                        "<script src=\"search.js\" defer></script>"})
            if (const size_t at = rest.find(own); at != std::string::npos) rest.erase(at, own.size());
        check(rest.find("<script") == std::string::npos, "script in " + name);
      }
    }
  } else {
    check(!memory::is_folder(site) && !memory::file_bytes(site), "a failed export wrote " + site);
  }
  // Nothing beside the site: its build folder is named or removed.
  for (const std::string& name : memory::list_folder(dir))
    check(name == "in.kmx" || name == "site", "left beside the site: " + name);
  return 0;
}
