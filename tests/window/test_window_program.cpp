// The real window program as a child process: no display, a wrong command
// line, a quiet start, signals that end it as "取消下载" would, and the start
// that its desktop entry makes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "loopback_server.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;

// Gives a test its own home, config and runtime folders by pointing environment variables into a
// scratch folder. Those variables belong to the whole test process and TearDown does not put them
// back, so a test has to set or unset QT_QPA_PLATFORM itself rather than rely on what ran before.
class WindowProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. An id can be reused, so
    // anything left under the same name is removed before the folders are made.
    m_scratch = fs::path(::testing::TempDir()) / ("window-program-" + std::to_string(::getpid()));
    fs::remove_all(m_scratch);
    fs::create_directories(m_scratch / "home" / "Downloads");
    // Created under the umask, so the mode is then set explicitly: the XDG rules want the runtime
    // folder open to its owner alone, and Qt complains on standard error otherwise.
    fs::create_directories(m_scratch / "runtime");
    ::chmod((m_scratch / "runtime").c_str(), 0700);
    ::setenv("HOME", (m_scratch / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_scratch / "home" / ".config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_scratch / "runtime").c_str(), 1);
    ::unsetenv("QT_LOGGING_RULES");
    ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  }
  void TearDown() override { fs::remove_all(m_scratch); }

  std::string scratch() const { return m_scratch.string(); }
  // Lists hidden names too, since directory_iterator skips just "." and "..", so a leftover
  // partial file shows up whatever it is called. The order is unspecified.
  std::vector<std::string> downloads() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_scratch / "home" / "Downloads"))
      names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path m_scratch;
};

// Waits for `condition`, at most a minute.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    // Looked at after the condition has failed, so a condition that already holds succeeds without
    // sleeping. The steady clock keeps the limit independent of changes to the system time.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST_F(WindowProgram, WithoutADisplayOneChineseLineAndExitOne) {
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("QT_QPA_PLATFORM");
  for (const char* display : {"", ":7391"}) {  // none, and one no X server answers
    if (*display)
      ::setenv("DISPLAY", display, 1);
    else
      ::unsetenv("DISPLAY");
    test::Child child(SORVIK_WINDOW_PROGRAM, {}, scratch());
    const auto finished = child.wait(std::chrono::seconds(30));
    // Stops the test here on a timeout, because the checks below dereference the result.
    ASSERT_TRUE(finished) << display;
    EXPECT_EQ(finished->exitCode, 1) << display << "\n" << finished->err;
    EXPECT_NE(finished->err.find("找不到图形显示"), std::string::npos) << finished->err;
    EXPECT_NE(finished->err.find("sorvik-get"), std::string::npos) << finished->err;
    // Exactly one newline means that any further line, such as Qt's own complaint about its
    // platform plugin, fails the test.
    EXPECT_EQ(std::count(finished->err.begin(), finished->err.end(), '\n'), 1) << finished->err;
  }
}

TEST_F(WindowProgram, WrongCommandLineIsRefusedWithExitTwo) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  struct Row {
    std::vector<std::string> arguments;
    const char* said;  // on standard error
  };
  for (const Row& row : {Row{{"--bogus"}, "未知选项：--bogus"}, Row{{"-x"}, "未知选项：-x"},
                         Row{{"http://a.invalid/", "http://b.invalid/"}, "只能给出一个网址"}}) {
    test::Child child(SORVIK_WINDOW_PROGRAM, row.arguments, scratch());
    const auto finished = child.wait(std::chrono::seconds(30));
    ASSERT_TRUE(finished) << row.said;
    EXPECT_EQ(finished->exitCode, 2) << row.said;
    EXPECT_NE(finished->err.find(row.said), std::string::npos) << finished->err;
    EXPECT_TRUE(finished->out.empty());
  }
}

// The address argument opens instead of the home page; the start prints
// nothing; each signal ends the program with its status and leaves nothing in
// Downloads, also while a page's download waits for its question.
TEST_F(WindowProgram, SignalsEndItQuietlyWithTheirStatus) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  test::LoopbackServer server;
  std::atomic<int> pageRequests = 0, fileRequests = 0;
  std::atomic<bool> release = false;
  server.server().Get("/page.html", [&](const httplib::Request&, httplib::Response& res) {
    ++pageRequests;
    res.set_content("<!DOCTYPE html><title>page</title>", "text/html");
  });
  server.server().Get("/file.bin", [&](const httplib::Request&, httplib::Response& res) {
    ++fileRequests;
    res.set_header("Content-Disposition", "attachment; filename=\"file.bin\"");
    test::answerThenStall(res, "application/octet-stream", std::string(64 * 1024, 'x'), release);
  });
  // One request per connection, so that no server thread stays behind on an idle kept-alive
  // connection.
  server.server().set_keep_alive_max_count(1);
  server.start();

  struct Row {
    int signal;
    // 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM 15 gives 143, SIGHUP 1 gives
    // 129.
    int status;
    const char* path;
    std::atomic<int>* requests;
  };
  for (const Row& row :
       {Row{SIGINT, 130, "/page.html", &pageRequests}, Row{SIGTERM, 143, "/file.bin", &fileRequests},
        Row{SIGHUP, 129, "/page.html", &pageRequests}}) {
    // Read before the child starts, because rows share a counter: by the SIGHUP row pageRequests
    // is already at least 1, and just a further request shows that this child is loading its page.
    const int before = *row.requests;
    test::Child child(SORVIK_WINDOW_PROGRAM, {server.url(row.path)}, scratch());
    ASSERT_TRUE(eventually([&] { return *row.requests > before; })) << row.path;
    child.signal(row.signal);
    const auto finished = child.wait(std::chrono::seconds(30));
    ASSERT_TRUE(finished) << row.signal;
    // Together with the exit code this tells a program that caught the signal and exited by itself
    // from one the signal killed.
    EXPECT_EQ(finished->signal, 0);
    EXPECT_EQ(finished->exitCode, row.status) << finished->err;
    EXPECT_EQ(finished->err, "");
    EXPECT_EQ(downloads(), std::vector<std::string>{});
  }

  // --verbose brings the engine's messages back (offscreen, it always has some).
  test::Child child(SORVIK_WINDOW_PROGRAM, {"--verbose", server.url("/page.html")}, scratch());
  const int before = pageRequests;
  ASSERT_TRUE(eventually([&] { return pageRequests > before; }));
  child.signal(SIGTERM);
  const auto finished = child.wait(std::chrono::seconds(30));
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->exitCode, 143);
  EXPECT_NE(finished->err, "");
  // Comes before stop() so that an answer still stalled on the flag can finish.
  release = true;
  server.stop();
}

// The desktop's launcher: its Exec line, with %u replaced by a play page's
// address as a desktop replaces it (one argument, percent-encoded as
// given), starts the program on that page and no other.
TEST_F(WindowProgram, TheLauncherOpensThePageItIsGiven) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::ifstream entry(SORVIK_DESKTOP_FILE);
  std::string line, exec;
  while (std::getline(entry, line))
    if (line.starts_with("Exec=")) exec = line.substr(5);
  std::istringstream words(exec);
  std::vector<std::string> command{std::istream_iterator<std::string>(words), {}};
  ASSERT_FALSE(command.empty()) << exec;
  EXPECT_EQ(command[0], "sorvik-downloader");
  std::vector<std::string> arguments(command.begin() + 1, command.end());
  ASSERT_EQ(std::count(arguments.begin(), arguments.end(), "%u"), 1) << exec;

  test::LoopbackServer server;
  std::mutex lock;
  std::vector<std::string> seen;  // the path and the query's value of each request
  server.server().Get(R"(/play/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    const std::lock_guard hold(lock);
    seen.push_back(req.path + " " + req.get_param_value("from"));
    res.set_content("<!DOCTYPE html><title>play</title>", "text/html");
  });
  server.start();
  const std::string page = server.url("/play/id_1142340998430352635.html?from=%E6%A1%8C%E9%9D%A2");
  std::replace(arguments.begin(), arguments.end(), std::string("%u"), page);
  test::Child child(SORVIK_WINDOW_PROGRAM, arguments, scratch());
  ASSERT_TRUE(eventually([&] {
    const std::lock_guard hold(lock);
    return !seen.empty();
  }));
  child.signal(SIGTERM);
  const auto finished = child.wait(std::chrono::seconds(30));
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->exitCode, 143) << finished->err;
  const std::lock_guard hold(lock);
  EXPECT_EQ(seen, std::vector<std::string>{"/play/id_1142340998430352635.html 桌面"});
  server.stop();
}

}  // namespace
}  // namespace sorvik
