// The end of a child process that a test started: the one wait that
// child_process.h and tests/cli/pty_child.h share. Header-only.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <thread>

namespace sorvik::test {

// The wait status of the child `pid` once it has ended; std::nullopt when it
// still runs after `limit`.
inline std::optional<int> waitForExit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

}  // namespace sorvik::test
