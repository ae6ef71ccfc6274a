#include <gtest/gtest.h>

#include "support.h"
#include "tools/tool_steps.h"

namespace rivuvu {
namespace {

using test::sj;
using test::TempDir;

// The tool under test records each argument it gets in brackets, one run
// per line, and whether a single argument names an existing file.
const char kRecorder[] =
    "line=run\n"
    "for arg in \"$@\"; do line=\"$line [$arg]\"; done\n"
    "if [ $# -eq 1 ] && [ -e \"$1\" ]; then line=\"$line found\"; fi\n"
    "printf '%s\\n' \"$line\" >> log\n";

TEST(RunTool, HandsTheToolOneWordNamingTheHostFile) {
  struct Case {
    const char* what;
    std::string argument;     // program-side name
    std::string create;       // host file to create first, or empty
    std::string logged;       // the log line
  };
  const std::string shell_chars = "a b;touch P1|touch P2&touch P3$(touch P4)`touch P5`'\"c.kmx";
  const std::vector<Case> cases = {
      {"shell characters run nothing", shell_chars, "",
       "run [" + shell_chars + "]"},
      {"the name is found ignoring case", "OUT.KMX", "out.kmx", "run [out.kmx] found"},
      {"a drive prefix is dropped", "A:out.kmx", "out.kmx", "run [out.kmx] found"},
      {"Shift-JIS becomes the host's name", sj("表.KMX"), "表.kmx", "run [表.kmx] found"},
      {"a leading dash is no option", "-x.kmx", "-x.kmx", "run [./-x.kmx] found"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    test::write_file(dir / "tool.sh", kRecorder);
    if (!c.create.empty()) test::write_file(dir / c.create, "x");
    test::ScopedCwd cwd(dir.path());
    run_tool("/bin/sh tool.sh ", c.argument);
    EXPECT_EQ(test::read_file(dir / "log"), c.logged + "\n") << c.what;
    for (const char* stray : {"P1", "P2", "P3", "P4", "P5"})
      EXPECT_FALSE(test::file_exists(dir / stray)) << c.what << ": " << stray;
  }
}

}  // namespace
}  // namespace rivuvu
