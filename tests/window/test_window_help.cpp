// The window program answers --help and --version on standard output and
// exits, without a display and without starting the web engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "child_process.h"

namespace sorvik {
namespace {

TEST(WindowProgram, HelpAndVersionAnswerWithoutADisplay) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  const std::filesystem::path scratch =
      std::filesystem::path(::testing::TempDir()) / ("window-help-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);

  struct Row {
    const char* argument;
    const char* expected;  // the start of standard output
  };
  for (const Row& row :
       {Row{"--help", "用法: sorvik-downloader"}, Row{"-h", "用法: sorvik-downloader"},
        Row{"--version", "sorvik-downloader (Sorvik下载工具) "}, Row{"-V", "sorvik-downloader "}}) {
    test::Child child(SORVIK_WINDOW_PROGRAM, {row.argument}, scratch.string());
    const auto finished = child.wait(std::chrono::seconds(20));
    ASSERT_TRUE(finished) << row.argument;
    EXPECT_EQ(finished->exitCode, 0) << row.argument << "\n" << finished->err;
    EXPECT_EQ(finished->out.rfind(row.expected, 0), 0u) << finished->out;
  }
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace sorvik
