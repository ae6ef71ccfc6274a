// What reaches a terminal and what reaches a file: colours, the screen
// clearing and the card writer's carriage return only where a terminal
// shows them, and the terminal given back after a signal at the question.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::TempDir;

const std::string kClear = "\x1b[2J\x1b[H";
const std::string kRedCaution = "\x1b[31m注意:\x1b[m";
const std::string kGreenQuestion = "\x1b[32mContinue? ([y]/n) ";

// The example and a second job after it, so that the question comes too.
void copy_example_with_a_second_job(const TempDir& dir) {
  for (const char* name : {"manual.txt", "manual.job"})
    std::filesystem::copy_file(std::string(RIVUVU_EXAMPLES) + "/" + name, dir / name);
  test::write_file(dir / "two.job", test::read_file(dir / "manual.job") + crlf("@NEXT\nsecond\n"));
}

struct PtyRun {
  std::string output;  // standard output and standard error, as the terminal got them
  int status = -1;     // exit status, or 128 + signal
  bool echo_after = false;
};

// True once the program has turned the terminal's echo off to read a key.
bool reads_a_key(int master) {
  struct termios t;
  return ::tcgetattr(master, &t) == 0 && !(t.c_lflag & ECHO);
}

// True once the process catches SIGINT (its SigCgt mask in /proc).
bool catches_interrupt(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("SigCgt:"))
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
  return false;
}

// Runs the program on a pseudo-terminal (standard output and error, and
// standard input unless `stdin_from_pipe`: then a pipe that stays open).
// When the output shows `wait_for` and the program waits for a key, `reply`
// is typed (with a pipe: "\x03" interrupts the program). A run that takes
// more than 30 seconds is killed.
PtyRun run_in_pty(const std::vector<std::string>& args, const std::string& cwd,
                  const std::map<std::string, std::string>& env, const std::string& wait_for = {},
                  const std::string& reply = {}, bool stdin_from_pipe = false) {
  int master = -1, in_pipe[2];
  if (::pipe(in_pipe) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    if (stdin_from_pipe) ::dup2(in_pipe[0], 0);
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<std::string> env_strings = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<std::string> a = args;
    std::vector<char*> argv = {const_cast<char*>(RIVUVU_BINARY)}, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    ::execve(RIVUVU_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  PtyRun run;
  bool replied = wait_for.empty();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    pollfd fd = {master, POLLIN, 0};
    if (::poll(&fd, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO: the program has closed the terminal
      run.output.append(buf, static_cast<size_t>(n));
    }
    if (!replied && run.output.find(wait_for) != std::string::npos) {
      if (!stdin_from_pipe && reads_a_key(master)) {
        (void)!::write(master, reply.data(), reply.size());
        replied = true;
      } else if (stdin_from_pipe && catches_interrupt(pid)) {
        ::kill(pid, SIGINT);
        replied = true;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  struct termios t;
  run.echo_after = ::tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO);
  ::close(master);
  ::close(in_pipe[1]);
  return run;
}

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Terminal, OutputIntoFilesHasNoEscapeByteAndNoCarriageReturn) {
  TempDir dir;
  copy_example_with_a_second_job(dir);
  // A colour terminal's TERM does not make a file one.
  auto r = test::run_rivuvu({"-c", "exec \"$0\" two.job > out.txt 2> err.txt", RIVUVU_BINARY},
                            {.cwd = dir.path(), .stdin_bytes = "y", .binary = "/bin/sh",
                             .env = {{"TERM", "xterm-256color"}}});
  ASSERT_EQ(r.status, 0) << test::read_file(dir / "err.txt");
  EXPECT_EQ(test::read_file(dir / "out.txt"), "");
  const std::string err = test::read_file(dir / "err.txt");
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
  // The words stay as they were.
  EXPECT_TRUE(holds(err, "\n注意:ＫＭＸ仕様を越えたので自動改行した行があります.\n")) << err;
  EXPECT_TRUE(holds(err, "Continue? ([y]/n) Yes\nsecond\n")) << err;
}

TEST(Terminal, ATerminalGetsColoursTheClearingAndTheCarriageReturn) {
  TempDir dir;
  copy_example_with_a_second_job(dir);
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    bool colours, clearing;
  };
  const std::vector<Case> cases = {
      {"a colour terminal", {{"TERM", "xterm"}}, true, true},
      {"an empty NO_COLOR", {{"TERM", "xterm"}, {"NO_COLOR", ""}}, true, true},
      {"NO_COLOR=1", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, false, true},
      {"TERM=dumb", {{"TERM", "dumb"}}, false, false},
  };
  for (const auto& c : cases) {
    auto r = run_in_pty({"two.job"}, dir.path(), c.env, "Continue? ([y]/n) ", "y");
    EXPECT_EQ(r.status, 0) << c.what << r.output;
    EXPECT_EQ(r.output.starts_with(kClear), c.clearing) << c.what;
    EXPECT_EQ(holds(r.output, kRedCaution), c.colours) << c.what;
    EXPECT_EQ(holds(r.output, kGreenQuestion + "Yes\x1b[m"), c.colours) << c.what;
    // Two warnings (red and back), the question (green and back).
    const std::string::size_type escapes = std::count(r.output.begin(), r.output.end(), '\x1b');
    EXPECT_EQ(escapes, (c.clearing ? 2u : 0u) + (c.colours ? 6u : 0u)) << c.what;
    // The terminal turns each line feed into CR LF; the card writer's own
    // carriage return stands before its first mark.
    EXPECT_TRUE(holds(r.output, ".\ro")) << c.what << r.output;
  }
}

TEST(Terminal, ASignalAtTheQuestionGivesTheTerminalBackItsEchoAndColour) {
  TempDir dir;
  test::write_file(dir / "two.job", crlf("first\n@NEXT\nsecond\n"));
  auto r = run_in_pty({"two.job"}, dir.path(), {{"TERM", "xterm"}}, "Continue? ([y]/n) ", "\x03");
  EXPECT_EQ(r.status, 128 + SIGINT) << r.output;
  EXPECT_TRUE(r.output.ends_with(kGreenQuestion + "\x1b[m")) << r.output;
  EXPECT_TRUE(r.echo_after);
  // Standard input from a pipe: the colour still comes back.
  auto piped = run_in_pty({"two.job"}, dir.path(), {{"TERM", "xterm"}}, "Continue? ([y]/n) ",
                          "\x03", true);
  EXPECT_EQ(piped.status, 128 + SIGINT) << piped.output;
  EXPECT_TRUE(piped.output.ends_with(kGreenQuestion + "\x1b[m")) << piped.output;
}

}  // namespace
}  // namespace rivuvu
