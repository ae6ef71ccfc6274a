#include "driver/card_commands.h"

#include <iostream>

#include "check/card_check.h"
#include "html/html_export.h"

namespace rivuvu {
namespace {

constexpr const char* kCheckOption = "--check";
constexpr const char* kHtmlOption = "--html";
constexpr int kUsageStatus = 2;

int usage(const char* line) {
  std::cerr << "Usage: " << line << '\n';
  return kUsageStatus;
}

}  // namespace

bool is_card_command(const std::string& first_argument) {
  return first_argument == kCheckOption || first_argument == kHtmlOption;
}

int run_card_command(const std::vector<std::string>& args) {
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args.at(0) == kCheckOption) {
    if (rest.empty()) return usage("rivuvu --check FILE...");
    return check::check_card_files(rest, std::cout);
  }
  if (rest.size() != 2) return usage("rivuvu --html FILE DIR");
  return html::export_card_file(rest[0], rest[1], std::cout, std::cerr);
}

}  // namespace rivuvu
