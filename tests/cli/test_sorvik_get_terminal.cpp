// The real sorvik-get on a pseudo-terminal: progress lines that fit the
// terminal's width and follow its changes, a retry on its song's line, and
// a slow page that shows it is being read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "pty_child.h"
#include "raw_server.h"
#include "sorvik_get_fixture.h"

namespace sorvik {
namespace {

using namespace std::chrono_literals;
using test::playPageHtml;
using test::PtyChild;

// The lines that `text` leaves on screen, the progress view's erasing
// ("ESC [ n A", CR, "ESC [ J") and the terminal's CR taken out.
std::vector<std::string> screenLines(std::string_view text) {
  std::vector<std::string> lines{""};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b') {
      while (i < text.size() && !(text[i] >= 'A' && text[i] <= 'Z')) ++i;
    } else if (text[i] == '\n') {
      lines.emplace_back();
    } else if (text[i] != '\r') {
      lines.back() += text[i];
    }
  }
  return lines;
}

// Columns on a terminal: two for the CJK characters of these tests.
int columns(std::string_view line) {
  int count = 0;
  for (std::size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const bool ellipsis = line.substr(i, 3) == "…";
    count += length == 3 && !ellipsis ? 2 : 1;
    i += length;
  }
  return count;
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t found = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

// The widest progress line (of the song "晨光…") drawn in `text` after its
// `skip`-th redraw.
int widestProgressLine(std::string_view text, std::size_t skip) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < skip && at != std::string_view::npos; ++i) at = text.find("\x1b[J", at + 1);
  int widest = 0;
  if (at == std::string_view::npos) return widest;
  for (const std::string& line : screenLines(text.substr(at)))
    if (line.starts_with("晨光")) widest = std::max(widest, columns(line));
  return widest;
}

TEST_F(SorvikGet, ProgressLinesFitTheTerminalAndFollowItsWidth) {
  // A long download: a byte every 10 ms of a promised megabyte.
  test::RawServer media(test::scripts::drip("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", 10ms));
  const std::string title = test::gbk("晨光小调晨光小调晨光小调晨光小调晨光小调晨光小调");
  m_site.server().Get("/play/1.html", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml(title, media.url("/song.mp3")), "text/html");
  });
  m_site.start();

  PtyChild child(SORVIK_GET_PROGRAM, {"-o", out().string(), m_site.url("/play/1.html")}, 60);
  ASSERT_TRUE(child.waitFor([](const std::string& text) { return count(text, "\x1b[J") >= 3; }))
      << child.output();
  const std::string narrow = child.output();
  EXPECT_GT(widestProgressLine(narrow, 0), 40);
  EXPECT_LE(widestProgressLine(narrow, 0), 59);
  EXPECT_NE(narrow.find("晨光小调"), std::string::npos);

  child.resize(30);
  const std::size_t before = count(child.output(), "\x1b[J");
  ASSERT_TRUE(child.waitFor([&](const std::string& text) { return count(text, "\x1b[J") >= before + 3; }));
  // The redraw under way when the size changed may have the old width.
  const std::string resized = child.output();
  EXPECT_GT(widestProgressLine(resized, before + 1), 15);
  EXPECT_LE(widestProgressLine(resized, before + 1), 29) << resized.substr(resized.size() - 400);

  child.signal(SIGINT);
  EXPECT_EQ(child.wait(10s), 130);
  media.stop();
}

// On a terminal a download waiting for its retry says so on its progress
// line, and no log line is printed for it.
TEST_F(SorvikGet, ARetryWaitShowsOnTheSongsLine) {
  test::RawServer media(test::scripts::answer(
      "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 60\r\nContent-Length: 0\r\n\r\n"));
  m_site.server().Get("/play/1.html", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("a", media.url("/song.mp3")), "text/html");
  });
  m_site.start();

  PtyChild child(SORVIK_GET_PROGRAM, {"-o", out().string(), m_site.url("/play/1.html")}, 80);
  ASSERT_TRUE(child.waitFor([](const std::string& text) {
    for (const std::string& line : screenLines(text))
      if (line.starts_with("a.mp3") && line.find("重试 1/3：服务器回答 HTTP 503") != std::string::npos)
        return true;
    return false;
  })) << child.output();
  EXPECT_EQ(child.output().find("秒后再试"), std::string::npos) << child.output();
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(10s), 130);
  media.stop();
}

TEST_F(SorvikGet, ASlowPageShowsThatItIsBeingRead) {
  std::atomic<bool> answer{false};
  m_site.server().Get("/play/slow.html", [&](const httplib::Request&, httplib::Response& response) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!answer && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    response.set_content(playPageHtml("slow", "http://127.0.0.1/song.mp3"), "text/html");
  });
  m_site.start();
  const StopServerFirst stopFirst{m_site};
  const std::string page = m_site.url("/play/slow.html");

  PtyChild child(SORVIK_GET_PROGRAM, {"--print", page}, 100);
  const bool shown = child.waitFor([&](const std::string& text) {
    return text.find("正在读取网页（1 秒）：" + page) != std::string::npos;
  });
  answer = true;
  EXPECT_TRUE(shown) << child.output();
  EXPECT_EQ(child.wait(), 0);
  // The printed line is not drawn over by the progress lines.
  const auto lines = screenLines(child.output());
  EXPECT_NE(std::find(lines.begin(), lines.end(), page + "\thttp://127.0.0.1/song.mp3"), lines.end())
      << child.output();
}

}  // namespace
}  // namespace sorvik
