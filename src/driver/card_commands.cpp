#include "driver/card_commands.h"

#include <iostream>
#include <vector>

#include "check/card_check.h"
#include "html/html_export.h"

namespace rivuvu {
namespace {

constexpr int kUsageStatus = 2;

int usage(const char* line) {
  std::cerr << "Usage: " << line << '\n';
  return kUsageStatus;
}

}  // namespace

int check_card_files_command(std::span<const std::string> operands) {
  if (operands.empty()) return usage("rivuvu --check FILE...");
  return check::check_card_files(std::vector<std::string>(operands.begin(), operands.end()), std::cout);
}

int export_card_file_command(std::span<const std::string> operands) {
  if (operands.size() != 2) return usage("rivuvu --html FILE DIR");
  return html::export_card_file(operands[0], operands[1], std::cout, std::cerr);
}

}  // namespace rivuvu
