// The progress lines of sorvik-get and how they are redrawn on a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/progress_view.h"

namespace sorvik::cli {
namespace {

TEST(ProgressView, SizesAndLines) {
  EXPECT_EQ(sizeText(17), "17 B");
  EXPECT_EQ(sizeText(812 * 1024), "812.0 KiB");
  EXPECT_EQ(sizeText(1.5 * 1024 * 1024), "1.5 MiB");

  const DownloadStatus known{"晨光小调.wav", 1024 * 1024, 4 * 1024 * 1024, 2 * 1024 * 1024};
  EXPECT_EQ(progressLine(known, 16), "晨光小调.wav      1.0 MiB / 4.0 MiB  25%  2.0 MiB/s");
  // No length from the server: no total and no percent.
  const DownloadStatus unknown{"a.mp3", 10, -1, 0};
  EXPECT_EQ(progressLine(unknown, 6), "a.mp3   10 B  0 B/s");
  // A long name is cut to its columns, a CJK character counting two.
  const DownloadStatus longName{"夜空星语夜空星语夜空星语.wav", 0, 100, 0};
  EXPECT_EQ(progressLine(longName, 10).rfind("夜空星语…  0 B / 100 B  0%", 0), 0u);
}

TEST(ProgressView, ARetryShowsOnItsLine) {
  // Waiting for the next attempt: no speed, the retry and why.
  const DownloadStatus waiting{"a.mp3", 10, 100, 0, 2, 3, "连接中断\x1b[2J", true};
  EXPECT_EQ(progressLine(waiting, 6), "a.mp3   10 B / 100 B  10%  重试 2/3：连接中断\\x1b[2J");
  // The attempt after it keeps the words while it runs.
  const DownloadStatus running{"a.mp3", 50, 100, 1024, 1, 3, "服务器回答 HTTP 503", false};
  EXPECT_EQ(progressLine(running, 6), "a.mp3   50 B / 100 B  50%  1.0 KiB/s  重试 1/3：服务器回答 HTTP 503");
}

TEST(ProgressView, RedrawsInPlaceOnlyOnATerminal) {
  const std::vector<DownloadStatus> running{{"a.mp3", 1, 2, 0}, {"b.mp3", 1, 2, 0}};
  for (const bool terminal : {true, false}) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
      ProgressView view(out, terminal);
      view.update(running);
      view.message("已保存：a.mp3");
      view.update(running);
      view.clear();
    }
    std::fclose(out);
    const std::string written(text, size);
    std::free(text);
    if (terminal) {
      // Two progress lines, taken back (up two lines, clear) before the
      // message and before the next drawing, and at the end.
      EXPECT_EQ(written.find("\x1b[2A\r\x1b[J已保存：a.mp3\n"), 2 * progressLine(running[0], 32).size() + 2);
      EXPECT_EQ(written.substr(written.size() - 8), "\x1b[2A\r\x1b[J");
    } else {
      EXPECT_EQ(written, "已保存：a.mp3\n");
    }
  }
}

}  // namespace
}  // namespace sorvik::cli
