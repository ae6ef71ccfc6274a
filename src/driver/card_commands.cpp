#include "driver/card_commands.h"

#include <functional>
#include <iostream>
#include <new>
#include <system_error>
#include <vector>

#include "check/card_check.h"
#include "compile/card_compile.h"
#include "driver/error_report.h"
#include "html/html_export.h"
#include "platform/console.h"

namespace rivuvu {
namespace {

constexpr int kUsageStatus = 2;
// The status of a command that ran out of memory (or of threads): the
// check could not be done, as for a file that cannot be read; the export
// wrote nothing, as when a page cannot be written.
constexpr int kCheckOutOfMemory = check::kUnreadable;
constexpr int kExportOutOfMemory = 1;
constexpr const char* kOutOfMemoryLine = "rivuvu: out of memory\n";

int usage(const char* line) {
  std::cerr << "Usage: " << line << '\n';
  return kUsageStatus;
}

// The command's status, or `status` with the error line when it runs out
// of memory or of threads; what it made is dropped as the error unwinds.
int unless_out_of_memory(const std::function<int()>& command, int status) {
  try {
    return command();
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  std::cout.flush();
  std::cerr << kOutOfMemoryLine;
  return status;
}

}  // namespace

int check_card_files_command(std::span<const std::string> operands) {
  if (operands.empty()) return usage("rivuvu --check FILE...");
  return unless_out_of_memory(
      [&] { return check::check_card_files(std::vector<std::string>(operands.begin(), operands.end()), std::cout); },
      kCheckOutOfMemory);
}

int export_card_file_command(std::span<const std::string> operands) {
  if (operands.size() != 2) return usage("rivuvu --html FILE DIR");
  return unless_out_of_memory([&] { return html::export_card_file(operands[0], operands[1], std::cout, std::cerr); },
                              kExportOutOfMemory);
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
