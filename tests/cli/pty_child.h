// Runs the real sorvik-get on a pseudo-terminal of a given size, for the
// tests of what it draws on a terminal: all three standard streams are the
// terminal, its output is collected as it comes, and the terminal can be
// resized (the kernel sends SIGWINCH). Header-only.
#pragma once

#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_exit.h"

namespace sorvik::test {

class PtyChild {
 public:
  PtyChild(const std::string& program, const std::vector<std::string>& args, int columns) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    winsize size{24, static_cast<unsigned short>(columns), 0, 0};
    m_pid = ::forkpty(&m_master, nullptr, nullptr, &size);
    if (m_pid < 0) throw std::runtime_error("forkpty failed");
    if (m_pid == 0) {
      ::execv(program.c_str(), pointers.data());
      ::_exit(127);
    }
    m_reader = std::thread([this] {
      char buffer[4096];
      ssize_t got = 0;
      // EIO once the child has gone and the terminal has no other user.
      while ((got = ::read(m_master, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(m_mutex);
        m_output.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  ~PtyChild() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_reader.joinable()) m_reader.join();
    ::close(m_master);
  }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  std::string output() const {
    std::lock_guard lock(m_mutex);
    return m_output;
  }

  // Waits until `condition(output())` holds; false after `limit`.
  template <typename Condition>
  bool waitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition(output())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  void resize(int columns) {
    winsize size{24, static_cast<unsigned short>(columns), 0, 0};
    ::ioctl(m_master, TIOCSWINSZ, &size);
  }

  void signal(int number) { ::kill(m_pid, number); }

  // The exit status; std::nullopt when it did not exit normally within `limit`.
  // Once it has exited, everything it wrote is in output(): the reader ends
  // at the terminal's end, when no process holds it any more.
  std::optional<int> wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const std::optional<int> status = waitForExit(m_pid, limit);
    if (!status) return std::nullopt;
    m_pid = -1;
    if (m_reader.joinable()) m_reader.join();
    if (!WIFEXITED(*status)) return std::nullopt;
    return WEXITSTATUS(*status);
  }

 private:
  pid_t m_pid = -1;
  int m_master = -1;
  mutable std::mutex m_mutex;
  std::string m_output;
  std::thread m_reader;
};

}  // namespace sorvik::test
