/*
 * Carries out the commands on card files once the command line has counted their operands. Each
 * function passes its operands on to the check, export or compile code and hands back an exit
 * status. The check report and the closing line of a compilation go straight to standard output,
 * while the export's messages pass through a stream buffer that gathers them into lines and
 * converts them for the run's console.
 */
#include "driver/card_commands.h"

#include <iostream>
#include <streambuf>
#include <vector>

#include "base/exit_status.h"
#include "check/card_check.h"
#include "compile/card_compile.h"
#include "html/html_export.h"
#include "platform/encoding.h"

namespace rivuvu {
namespace {

// A stream of host text (messages that name host paths) that goes to the
// run's console line by line, as the console's own text.
class ConsoleBuffer final : public std::streambuf {
 public:
  explicit ConsoleBuffer(const Run& run) : run_(run) {}
  ~ConsoleBuffer() override { say_held(); }
  ConsoleBuffer(const ConsoleBuffer&) = delete;
  ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override {
    // An end-of-file value carries no byte to store; not_eof answers it with a value that does not
    // mean failure.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    held_.push_back(traits_type::to_char_type(c));
    if (held_.back() == '\n') say_held();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) overflow(traits_type::to_int_type(text[i]));
    return n;
  }
  int sync() override {
    say_held();
    return 0;
  }

 private:
  void say_held() {
    if (held_.empty()) return;
    // Converted as a whole, since a UTF-8 character cut between two calls could not be converted;
    // text that fails to convert goes out as it came.
    run_.say(platform::utf8_to_cp932(held_).value_or(held_));
    held_.clear();
  }

  const Run& run_;
  std::string held_;
};

}  // namespace

int check_card_files_command(const Run&, std::span<const std::string> operands) {
  return check::check_card_files(std::vector<std::string>(operands.begin(), operands.end()), std::cout);
}

int export_card_file_command(const Run& run, std::span<const std::string> operands) {
  ConsoleBuffer buffer(run);
  std::ostream messages(&buffer);
  // Both operands are indexed without a test: the option table admits exactly two.
  const int status = html::export_card_file(operands[0], operands[1], std::cout, messages);
  messages.flush();
  return status;
}

int compile_card_file_command(const Run& run, std::span<const std::string> operands) {
  const std::string output = operands.size() == 2 ? operands[1] : compiled_file_name(operands[0]);
  const size_t cards = compile_card_file(run, operands[0], output);
  std::cout << cards << " cards written to " << output << '\n';
  return status_code(ExitStatus::Success);
}

}  // namespace rivuvu
