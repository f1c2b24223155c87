// Runs a real program (sorvik-get, sorvik-downloader) as a child process,
// for the tests where its exit status, its output streams and signals are
// the point. Header-only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_exit.h"

extern char** environ;

namespace sorvik::test {

struct Finished {
  int exitCode = -1;  // -1 when it did not exit normally
  int signal = 0;     // the signal that ended it, or 0
  std::string out;    // standard output
  std::string err;    // standard error
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A started child whose standard input is a file of the given text and whose
// output streams go to files in `scratch`.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const std::string& scratch,
        const std::string& input = {})
      : m_outPath(scratch + "/child.out"), m_errPath(scratch + "/child.err") {
    const std::string inPath = scratch + "/child.in";
    std::ofstream(inPath, std::ios::binary) << input;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int failed = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + program);
  }
  ~Child() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void signal(int number) { ::kill(m_pid, number); }

  // Waits for the end, at most `limit`; std::nullopt (and the child killed)
  // when it runs longer.
  std::optional<Finished> wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const std::optional<int> ended = waitForExit(m_pid, limit);
    if (!ended) return std::nullopt;
    const int status = *ended;
    m_pid = -1;
    Finished finished;
    if (WIFEXITED(status)) finished.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) finished.signal = WTERMSIG(status);
    finished.out = slurp(m_outPath);
    finished.err = slurp(m_errPath);
    return finished;
  }

 private:
  pid_t m_pid = -1;
  std::string m_outPath;
  std::string m_errPath;
};

}  // namespace sorvik::test
