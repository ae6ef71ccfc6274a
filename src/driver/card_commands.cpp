#include "driver/card_commands.h"

#include <iostream>
#include <vector>

#include "check/card_check.h"
#include "compile/card_compile.h"
#include "driver/error_report.h"
#include "html/html_export.h"
#include "platform/console.h"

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

int compile_card_file_command(Run& run, std::span<const std::string> operands) {
  if (operands.empty() || operands.size() > 2) return usage("rivuvu --compile FILE [OUT]");
  const std::string output = operands.size() == 2 ? operands[1] : compiled_file_name(operands[0]);
  platform::HostConsole console;
  run.console = &console;
  try {
    const size_t cards = compile_card_file(run, operands[0], output);
    std::cout << cards << " cards written to " << output << '\n';
    return 0;
  } catch (const FatalError& error) {
    run.say(error_line(error));
    return exit_status(error.kind());
  } catch (const std::bad_alloc&) {
    run.say(error_line(FatalError(ErrorKind::Memory, "")));
    return exit_status(ErrorKind::Memory);
  }
}

}  // namespace rivuvu
