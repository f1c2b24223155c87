// The real sorvik-get given list pages, against loopback sites: a list's
// songs over its next pages, each once, in its place for --print; a loop of
// next pages, the page bound, a next page that fails, a play page that lacks
// its media but links to songs, and Ctrl-C while a list is read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sorvik_get_fixture.h"

namespace sorvik {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::filesIn;
using test::Finished;
using test::noiseBytes;
namespace fs = std::filesystem;

class SorvikGetLists : public SorvikGet {
 protected:
  // Serves `html` at `path` as a list page (UTF-8), its requests logged;
  // "@ORIGIN@" in it stands for the site's "http://127.0.0.1:PORT", known
  // once the site has started.
  void serveList(const std::string& path, const std::string& html) {
    m_site.server().Get(path, [this, html](const httplib::Request& request, httplib::Response& response) {
      m_log.add(request);
      std::string page = html;
      if (const auto at = page.find("@ORIGIN@"); at != std::string::npos) page.replace(at, 8, m_site.url(""));
      response.set_content("<html><body>" + page + "</body></html>", "text/html; charset=utf-8");
    });
  }
  // Play page /play/id_N.html titled "songN", its media /works/N.mp3.
  void serveNumberedSong(int n) {
    const std::string number = std::to_string(n);
    serveSong(songPath(n), "song" + number, "/works/" + number + ".mp3", noiseBytes(3000 + n, n));
  }
  static std::string songPath(int n) { return "/play/id_" + std::to_string(n) + ".html"; }
  std::string printLine(int n) const {
    return m_site.url(songPath(n)) + "\t" + m_site.url("/works/" + std::to_string(n) + ".mp3") + "\n";
  }
};

// A singer's list over two pages, its songs linked in every form: relative,
// absolute, with a character reference, one on both pages, one also given
// on its own after the list; links that are not songs left alone.
TEST_F(SorvikGetLists, AListAndItsNextPageGiveEverySongOnce) {
  for (int n = 1; n <= 5; ++n) serveNumberedSong(n);
  m_site.server().Get("/works/6.mp3", [this](const httplib::Request& request, httplib::Response& response) {
    m_log.add(request);
    response.set_content("not a song", "audio/mpeg");
  });
  serveList("/singer/7/index.html",
            "<link rel=stylesheet href=/site.css><a href=\"/\">首页</a>"
            "<a href=\"../../play/id_1.html\">一 &amp; 二</a>"
            "<a href=\"@ORIGIN@/play/id_2.html\">二</a>"
            "<a href=\"&#47;play&#x2F;id_3.html\">三</a>"
            "<a href=\"/works/6.mp3\">试听</a><a href=\"http://other.test/play/id_8.html\">别的网站</a>"
            "<a href=\"page2.html\">下一页</a>");
  serveList("/singer/7/page2.html",
            "<a href=\"/play/id_2.html#comments\">二</a><a href=\"/play/id_4.html\">四</a>"
            "<a href=\"/play/id_5.html\">五</a><a href=\"index.html\">上一页</a>");
  m_site.start();
  const std::string list = m_site.url("/singer/7/index.html");
  const std::string fifth = m_site.url(songPath(5));

  const Finished saved = run({"-j", "2", "-o", out().string(), list, fifth});

  EXPECT_EQ(saved.exitCode, 0) << saved.err;
  EXPECT_EQ(filesIn(out()),
            (std::set<std::string>{"song1.mp3", "song2.mp3", "song3.mp3", "song4.mp3", "song5.mp3"}));
  for (int n = 1; n <= 5; ++n) {
    EXPECT_EQ(m_log.seenFor(songPath(n)).size(), 1u) << n;
    EXPECT_EQ(m_log.seenFor("/works/" + std::to_string(n) + ".mp3").size(), 1u) << n;
  }
  EXPECT_TRUE(m_log.seenFor("/works/6.mp3").empty());
  EXPECT_EQ(m_log.seenFor("/singer/7/index.html").size(), 1u);
  EXPECT_EQ(m_log.seenFor("/singer/7/page2.html").size(), 1u);
  EXPECT_NE(saved.err.find("列表页 1：" + list + "，新增 3 首歌曲\n"), std::string::npos) << saved.err;
  EXPECT_NE(saved.err.find("列表页 2：" + m_site.url("/singer/7/page2.html") +
                           "，新增 1 首歌曲（另有 1 首已列出）\n"),
            std::string::npos)
      << saved.err;
  EXPECT_NE(saved.err.find("共 5 首歌曲：保存了 5 个文件。"), std::string::npos) << saved.err;

  // --print: a line per song, the list's in its order and in its place, the
  // song given after it too.
  const Finished printed = run({"--print", "-j", "4", "-a", "-"}, list + "\n" + fifth + "\n");
  EXPECT_EQ(printed.exitCode, 0) << printed.err;
  EXPECT_EQ(printed.out, printLine(1) + printLine(2) + printLine(3) + printLine(4) + printLine(5));
  EXPECT_NE(printed.err.find("共 5 首歌曲：找到 5 个媒体地址。"), std::string::npos) << printed.err;
}

// A song on two lists has its --print line in the first list's place, at its
// place there, however the reading of the two goes: here the second list is
// read first, and its song is read once, as its.
TEST_F(SorvikGetLists, ASongOnTwoListsPrintsInTheFirstListsPlace) {
  for (const int n : {1, 2, 4}) serveNumberedSong(n);
  std::atomic<int> thirdRead{0};
  m_site.server().Get(songPath(3), [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(test::playPageHtml("song3", m_site.url("/works/3.mp3")), "text/html");
    ++thirdRead;
  });
  const std::string first = "<a href=/play/id_1.html>1</a><a href=/play/id_3.html>3</a>";
  serveList("/a.html", first);
  // Answers once the third song has been read, which only the second list
  // links to by then.
  m_site.server().Get("/held-a.html", [&](const httplib::Request&, httplib::Response& response) {
    for (int waited = 0; thirdRead == 0 && waited < 3000; ++waited) std::this_thread::sleep_for(10ms);
    response.set_content(first, "text/html");
  });
  serveList("/b.html",
            "<a href=/play/id_2.html>2</a><a href=/play/id_3.html>3</a><a href=/play/id_4.html>4</a>");
  const StopServerFirst stopFirst{m_site};
  m_site.start();

  for (const std::string list : {"/a.html", "/held-a.html"}) {
    thirdRead = 0;
    const Finished printed = run({"--print", "-j", "2", m_site.url(list), m_site.url("/b.html")});
    EXPECT_EQ(printed.exitCode, 0) << list << printed.err;
    EXPECT_EQ(printed.out, printLine(1) + printLine(3) + printLine(2) + printLine(4)) << list;
    EXPECT_EQ(thirdRead, 1) << list;
  }
}

TEST_F(SorvikGetLists, NextPagesThatGoRoundAndTheFiftyPageBoundAreSaid) {
  serveNumberedSong(1);
  serveNumberedSong(2);
  serveList("/round/1.html", "<a href=/play/id_1.html>1</a><link rel=next href=2.html>");
  serveList("/round/2.html", "<a href=/play/id_2.html>2</a><a href=1.html#top>下一页</a>");
  for (int n = 1; n <= 60; ++n)
    serveList("/long/" + std::to_string(n) + ".html", "<a href=/play/id_" + std::to_string(100 + n) +
                                                          ".html>s</a><a href=" + std::to_string(n + 1) +
                                                          ".html>下一页</a>");
  for (int n = 101; n <= 160; ++n) serveNumberedSong(n);
  m_site.start();

  const Finished round = run({"-o", out().string(), m_site.url("/round/1.html")});
  EXPECT_EQ(round.exitCode, 0) << round.err;
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{"song1.mp3", "song2.mp3"}));
  EXPECT_EQ(m_log.seenFor("/round/1.html").size(), 1u);
  EXPECT_NE(round.err.find("列表的下一页是已读过的列表页，到此为止：" + m_site.url("/round/1.html")),
            std::string::npos)
      << round.err;

  const Finished bounded = run({"--print", "-j", "8", m_site.url("/long/1.html")});
  EXPECT_EQ(bounded.exitCode, 0) << bounded.err;
  std::string lines;
  for (int n = 101; n <= 150; ++n) lines += printLine(n);
  EXPECT_EQ(bounded.out, lines);
  for (int n = 1; n <= 50; ++n)
    EXPECT_EQ(m_log.seenFor("/long/" + std::to_string(n) + ".html").size(), 1u) << n;
  EXPECT_TRUE(m_log.seenFor("/long/51.html").empty());
  EXPECT_NE(bounded.err.find("列表已读到 50 页的上限，其后的列表页不再读取：" + m_site.url("/long/51.html")),
            std::string::npos)
      << bounded.err;
}

// A next page that fails is a failure of the run; the songs found before it
// are saved. A play page without its media says what it links to and is
// not read as a list. A song's name from its list is shown escaped.
TEST_F(SorvikGetLists, AFailedNextPageFailsTheRunAndKeepsTheSongsBeforeIt) {
  serveNumberedSong(1);
  serveList(
      "/list.html",
      "<a href=/play/id_1.html>1</a><a href=/play/id_404.html>&#27;[2J红</a><a href=gone.html>下一页</a>");
  m_site.server().Get("/play/id_9.html", [this](const httplib::Request& request,
                                                httplib::Response& response) {
    m_log.add(request);
    response.set_content("<a href=/play/id_1.html>1</a><a href=/play/id_2.html>2</a><a href=id_9.html>me</a>",
                         "text/html");
  });
  m_site.start();

  const Finished finished =
      run({"-o", out().string(), m_site.url("/list.html"), m_site.url("/play/id_9.html")});

  EXPECT_EQ(finished.exitCode, 1);
  EXPECT_EQ(filesIn(out()), std::set<std::string>{"song1.mp3"});
  EXPECT_NE(finished.err.find("失败：列表页 2：" + m_site.url("/gone.html") +
                              "：无法获取网页：服务器回答 HTTP 404（前 1 页的歌曲照常读取）"),
            std::string::npos)
      << finished.err;
  EXPECT_NE(finished.err.find("失败：" + m_site.url("/play/id_404.html") + "（\\x1b[2J红）：无法获取网页："),
            std::string::npos)
      << finished.err;
  EXPECT_EQ(finished.err.find('\x1b'), std::string::npos);
  EXPECT_NE(finished.err.find("失败：" + m_site.url("/play/id_9.html") +
                              "：网页中没有找到媒体地址（本页链接了 2 首歌曲）"),
            std::string::npos)
      << finished.err;
  EXPECT_EQ(m_log.seenFor("/play/id_1.html").size(), 1u);  // not read again for the play page's links
  EXPECT_TRUE(m_log.seenFor("/play/id_2.html").empty());
  EXPECT_NE(finished.err.find("共 3 首歌曲：保存了 1 个文件，2 个失败，1 个列表页没能读取。"),
            std::string::npos)
      << finished.err;
}

// Ctrl-C while a list's next page is on its way ends the run within moments.
TEST_F(SorvikGetLists, InterruptWhileAListIsReadEndsTheRun) {
  std::atomic<bool> asked{false};
  std::atomic<bool> over{false};
  serveNumberedSong(1);
  serveList("/list.html", "<a href=/play/id_1.html>1</a><a href=2.html>下一页</a>");
  m_site.server().Get("/2.html", [&](const httplib::Request&, httplib::Response& response) {
    asked = true;
    test::answerThenStall(response, "text/html", "<a href=/play/id_2.html>", over);
  });
  const StopServerFirst stopFirst{m_site};
  m_site.start();

  Child child(SORVIK_GET_PROGRAM, {"-o", out().string(), m_site.url("/list.html")}, m_scratch.string());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!asked && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(asked);
  const auto signalled = std::chrono::steady_clock::now();
  child.signal(SIGINT);
  const auto finished = child.wait(10s);
  over = true;
  ASSERT_TRUE(finished);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);
  EXPECT_EQ(finished->exitCode, 130) << finished->err;
  EXPECT_NE(finished->err.find("已中断。"), std::string::npos) << finished->err;
}

}  // namespace
}  // namespace sorvik
