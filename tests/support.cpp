/*
 * Gives the tests their scratch folders, whole-file reads and writes, and a way to run the real
 * program as a child process on a POSIX host. A test usually fills a TempDir, passes its path as
 * the working folder to run_rivuvu, and then checks the result and the files left behind.
 * run_rivuvu prepares folder, limits and environment for the child alone, so the test process
 * keeps its own. ScopedCwd, by contrast, moves the whole test process, and a child started without
 * a folder of its own inherits that.
 */
#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>


namespace rivuvu::test {

const std::string kNoSuchFile = "No such file or directory";

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rivuvu-test-XXXXXX").string();
  // mkdtemp writes the final name over the X characters in place, so it needs the string's own
  // buffer.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The calls below report through this code because an exception leaving a destructor would end
  // the test program. A folder gets its rights back before the iterator steps into it.
  std::error_code ec;
  // Tests may make folders read-only; give the rights back before removal.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0755);
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this one check covers it too.
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened reads as empty; use file_exists to tell the two apart.
  if (!f) return {};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare two listings directly.
  std::sort(names.begin(), names.end());
  return names;
}

ScopedCwd::ScopedCwd(const std::string& dir) {
  char buf[PATH_MAX];
  saved_ = ::getcwd(buf, sizeof buf) ? buf : "/";
  // When this throws, the destructor does not run, and the directory is still the old one.
  if (::chdir(dir.c_str()) != 0) throw std::runtime_error("chdir " + dir);
}

ScopedCwd::~ScopedCwd() { (void)::chdir(saved_.c_str()); }

namespace {

// Does a single read. At end of input or on an error nothing is appended, and run_rivuvu takes the
// unchanged length as the end of that stream.
void drain(int fd, std::string& into) {
  char buf[65536];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) into.append(buf, static_cast<size_t>(n));
}

}  // namespace

RunResult run_rivuvu(const std::vector<std::string>& args, const RunOptions& opts) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) || ::pipe(out_pipe) || ::pipe(err_pipe)) throw std::runtime_error("pipe");
  std::string binary = opts.binary.empty() ? std::string(RIVUVU_BINARY) : opts.binary;
  std::vector<std::string> env_strings = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
  for (const auto& [k, v] : opts.env) {
    // An entry from the options replaces the default of the same name: LC_ALL drops "LC_ALL=C".
    // The "=" keeps a name from matching a longer one that begins with it.
    std::erase_if(env_strings, [&](const std::string& e) { return e.rfind(k + "=", 0) == 0; });
    env_strings.push_back(k + "=" + v);
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // If the child kept the write end of its own standard input, it would never see end of input
    // there.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      ::close(fd);
    // Failures before the program starts show up as exit statuses: 126 for the folder, 125 for a
    // limit, 127 for the exec.
    if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) ::_exit(126);
    // The program itself must ignore the signal of the limit: a signal that
    // ends it would give no error line.
    ::signal(SIGXFSZ, SIG_DFL);
    if (opts.file_size_limit > 0) {
      const auto bytes = static_cast<rlim_t>(opts.file_size_limit);
      struct rlimit limit = {bytes, bytes};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    if (opts.memory_limit > 0) {
      const auto bytes = static_cast<rlim_t>(opts.memory_limit);
      struct rlimit limit = {bytes, bytes};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    }
    // execve wants null-terminated arrays of writable pointers. They point into binary, a and
    // env_strings, which must stay unchanged until the call.
    std::vector<char*> argv, envp;
    argv.push_back(binary.data());
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::signal(SIGPIPE, SIG_IGN);
  // Standard input is small: written whole, then closed (end of input).
  if (!opts.stdin_bytes.empty())
    (void)!::write(in_pipe[1], opts.stdin_bytes.data(), opts.stdin_bytes.size());
  ::close(in_pipe[1]);
  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opts.timeout_seconds);
  bool out_open = true, err_open = true;
  // Both pipes are watched together, so the child cannot block on a full one while the other is
  // being read. A process it started that still holds a write end keeps the loop going too.
  while (out_open || err_open) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    // The 200 ms limit lets the deadline be checked even while the child prints nothing.
    int ready = ::poll(fds, 2, 200);
    if (ready > 0) {
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        std::string& into = i == 0 ? result.out : result.err;
        size_t before = into.size();
        drain(fds[i].fd, into);
        if (into.size() == before) (i == 0 ? out_open : err_open) = false;
      }
    }
    // On a timeout the output gathered so far is kept, and a child ended by this SIGKILL gives
    // status 137 (128 + 9).
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string copy_binary_to(const std::string& dir, const std::string& name) {
  std::string target = dir + "/" + name;
  std::filesystem::copy_file(RIVUVU_BINARY, target,
                             std::filesystem::copy_options::overwrite_existing);
  ::chmod(target.c_str(), 0755);
  return target;
}

}  // namespace rivuvu::test
