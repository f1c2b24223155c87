// The real sorvik-get against media servers that fail now and then: a
// download tried again goes on with its own .part, waits as long as the
// server asks, gives up after --retries, takes a fresh media address from
// its play page after a 403, and still ends at once on Ctrl-C.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sorvik_get_fixture.h"

namespace sorvik {
namespace {

using namespace std::chrono_literals;
using test::filesIn;
using test::Finished;
using test::noiseBytes;
using test::playPageHtml;
namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Answers `status` with a short body, also to a Range request, which
// httplib would otherwise answer itself with a piece of that body.
void refuse(const httplib::Request& request, httplib::Response& response, int status) {
  const_cast<httplib::Request&>(request).ranges.clear();
  response.status = status;
  response.set_content("refused", "text/plain");
}

// Serves the play page /play/1.html titled "a" with the media address
// `mediaPath` on the site, and `mediaPath` by `answer`, each media request
// logged.
template <typename Answer>
void serveMedia(test::LoopbackServer& site, test::RequestLog& log, const std::string& mediaPath,
                Answer answer) {
  site.server().Get("/play/1.html", [&site, mediaPath](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("a", site.url(mediaPath)), "text/html");
  });
  site.server().Get(mediaPath, [&log, answer](const httplib::Request& request, httplib::Response& response) {
    log.add(request);
    answer(request, response);
  });
}

// A download cut off mid-body once is tried again after its first wait
// (1 s) and continued with Range and If-Range: a large file written as it
// comes, and a small one gathered whole in memory until it broke off.
struct DropCase {
  const char* name;
  std::size_t size;
  std::size_t cutAt;
  std::size_t piece;  // the server's largest write
};

class SorvikGetDrop : public SorvikGet, public ::testing::WithParamInterface<DropCase> {};

TEST_P(SorvikGetDrop, ADroppedConnectionIsContinuedWithARange) {
  const DropCase& row = GetParam();
  const std::string bytes = noiseBytes(row.size, 11);
  const StopServerFirst stopFirst{m_site};
  serveSongCutOnce("/works/a.flac", bytes, row.cutAt, row.piece, "\"v1\"");
  m_site.start();

  const Finished finished = run({"-o", out().string(), m_site.url("/play/1.html")});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(filesIn(out()), std::set<std::string>{"a.flac"});
  EXPECT_TRUE(fileText("a.flac") == bytes) << "not byte-identical";
  EXPECT_TRUE(has(finished.err, "a.flac：重试 1/3：连接中断")) << finished.err;
  const auto requests = m_log.seenFor("/works/a.flac");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "");
  // From where the first answer stopped, which is past its first piece.
  ASSERT_TRUE(requests[1].range.starts_with("bytes=")) << requests[1].range;
  const auto from = std::stoul(requests[1].range.substr(6));
  EXPECT_GE(from, std::min(row.piece, row.cutAt));
  EXPECT_LT(from, row.size);
  EXPECT_EQ(requests[1].ifRange, "\"v1\"");
}

INSTANTIATE_TEST_SUITE_P(Sizes, SorvikGetDrop,
                         ::testing::Values(DropCase{"written_as_it_comes", 3'000'000, 1'000'000, 65'536},
                                           DropCase{"gathered_whole", 100'000, 40'000, 40'000}),
                         [](const auto& param) { return std::string(param.param.name); });

// A 503 or a 429 that asks for no wait is tried again at once (Retry-After:
// 0, as the log line says), and the second answer saves the file.
TEST_F(SorvikGet, AServerThatIsBusyOnceIsAskedAgainAfterItsRetryAfter) {
  const std::string song = noiseBytes(20'000, 12);
  const StopServerFirst stopFirst{m_site};
  std::atomic<int> refusals{0};
  std::atomic<int> status{503};
  serveMedia(m_site, m_log, "/works/a.mp4", [&](const httplib::Request&, httplib::Response& response) {
    if (refusals.fetch_sub(1) > 0) {
      response.status = status;
      response.set_header("Retry-After", "0");
      response.set_content("busy", "text/plain");
      return;
    }
    response.set_content(song, "video/mp4");
  });
  m_site.start();

  for (const int code : {503, 429}) {
    fs::remove_all(out());
    const std::size_t before = m_log.seen().size();
    status = code;
    refusals = 1;
    const Finished finished = run({"-o", out().string(), m_site.url("/play/1.html")});
    EXPECT_EQ(finished.exitCode, 0) << code << finished.err;
    EXPECT_TRUE(fileText("a.mp4") == song) << code;
    EXPECT_EQ(m_log.seen().size() - before, 2u) << code;
    EXPECT_TRUE(
        has(finished.err, "a.mp4：重试 1/3：服务器回答 HTTP " + std::to_string(code) + "，0 秒后再试"))
        << finished.err;
  }
}

// A 500 every time: tried --retries times more, then the song fails with
// the server's answer; --retries 0 asks once.
TEST_F(SorvikGet, RetriesEndAfterTheirNumber) {
  const StopServerFirst stopFirst{m_site};
  serveMedia(m_site, m_log, "/works/a.mp4", [](const httplib::Request&, httplib::Response& response) {
    response.status = 500;
    response.set_header("Retry-After", "0");  // the test need not wait
    response.set_content("broken", "text/plain");
  });
  m_site.start();
  struct Row {
    const char* retries;
    std::size_t requests;
    std::vector<std::string> said, unsaid;
  };
  const Row rows[] = {
      {"2", 3, {"重试 1/2：服务器回答 HTTP 500", "重试 2/2：服务器回答 HTTP 500"}, {"重试 3/"}},
      {"0", 1, {}, {"重试"}},
  };
  for (const Row& row : rows) {
    const std::size_t before = m_log.seen().size();
    const Finished finished =
        run({"--retries", row.retries, "-o", out().string(), m_site.url("/play/1.html")});
    EXPECT_EQ(finished.exitCode, 1) << row.retries;
    EXPECT_EQ(m_log.seen().size() - before, row.requests) << row.retries;
    EXPECT_TRUE(has(finished.err, "下载“a.mp4”失败：服务器回答 HTTP 500")) << finished.err;
    for (const std::string& text : row.said) EXPECT_TRUE(has(finished.err, text)) << finished.err;
    for (const std::string& text : row.unsaid) EXPECT_FALSE(has(finished.err, text)) << finished.err;
    EXPECT_TRUE(filesIn(out()).empty()) << row.retries;
  }
}

// A 404 is not tried again.
TEST_F(SorvikGet, ANotFoundIsNotTriedAgain) {
  const StopServerFirst stopFirst{m_site};
  serveMedia(m_site, m_log, "/works/a.mp4", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("gone", "text/plain");
  });
  m_site.start();
  const Finished finished = run({"-o", out().string(), m_site.url("/play/1.html")});
  EXPECT_EQ(finished.exitCode, 1);
  EXPECT_EQ(m_log.seen().size(), 1u);
  EXPECT_FALSE(has(finished.err, "重试")) << finished.err;
}

// A media address that the server refuses with 403 or 410 has expired: the
// play page is read once more, and a fresh address there is downloaded
// under the same name, a .part that the expired one left continued.
TEST_F(SorvikGet, AnExpiredAddressIsReplacedByTheOneThePageGivesNow) {
  struct Row {
    const char* what;
    int status;           // of the expired address
    bool cutFirst;        // its first answer is the file, cut off; then the status
    bool freshSecond;     // the page's second read gives another address
    const char* retries;  // --retries
    int exitCode;
    int pageReads;
    std::size_t oldRequests, newRequests;
    const char* said;
  };
  // clang-format off
  const Row rows[] = {
      {"403, then a fresh address", 403, false, true, "3", 0, 2, 1, 1, "“a.mp4”的媒体地址已失效（服务器回答 HTTP 403）"},
      {"410 likewise", 410, false, true, "3", 0, 2, 1, 1, "媒体地址已失效（服务器回答 HTTP 410）"},
      {"a .part of the expired address goes on at the fresh one", 403, true, true, "3", 0, 2, 2, 1,
       "继续下载“a.mp4.part”"},
      {"the same address again", 403, false, false, "3", 1, 2, 1, 0,
       "下载“a.mp4”失败：服务器回答 HTTP 403（播放页给出的仍是同一地址）"},
      {"--retries 0 reads no page again", 403, false, true, "0", 1, 1, 1, 0, "下载“a.mp4”失败：服务器回答 HTTP 403"},
  };
  // clang-format on
  const std::string song = noiseBytes(300'000, 13);
  const StopServerFirst stopFirst{m_site};
  std::atomic<const Row*> current{nullptr};
  std::atomic<int> pageReads{0}, oldRequests{0};
  m_site.server().Get("/play/1.html", [&](const httplib::Request&, httplib::Response& response) {
    const bool fresh = ++pageReads > 1 && current.load()->freshSecond;
    response.set_content(playPageHtml("a", m_site.url(fresh ? "/works/new.mp4" : "/works/old.mp4")),
                         "text/html");
  });
  const auto body = std::make_shared<const std::string>(song);
  m_site.server().Get("/works/old.mp4", [&, body](const httplib::Request& request,
                                                  httplib::Response& response) {
    m_log.add(request);
    if (++oldRequests == 1 && current.load()->cutFirst) {
      response.set_header("ETag", "\"v1\"");
      response.set_content_provider(
          body->size(), "video/mp4", [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= 100'000) return false;
            return sink.write(body->data() + offset, std::min<std::size_t>(length, 50'000));
          });
      return;
    }
    refuse(request, response, current.load()->status);
  });
  m_site.server().Get("/works/new.mp4", [&](const httplib::Request& request, httplib::Response& response) {
    m_log.add(request);
    response.set_header("ETag", "\"v1\"");
    response.set_content(song, "video/mp4");  // httplib answers a Range itself
  });
  m_site.start();

  for (const Row& row : rows) {
    current = &row;
    pageReads = 0;
    oldRequests = 0;
    fs::remove_all(out());
    const std::size_t before = m_log.seenFor("/works/new.mp4").size();
    const Finished finished =
        run({"--retries", row.retries, "-o", out().string(), m_site.url("/play/1.html")});
    EXPECT_EQ(finished.exitCode, row.exitCode) << row.what << "\n" << finished.err;
    EXPECT_EQ(pageReads, row.pageReads) << row.what;
    EXPECT_EQ(static_cast<std::size_t>(oldRequests), row.oldRequests) << row.what;
    const auto fresh = m_log.seenFor("/works/new.mp4");
    ASSERT_EQ(fresh.size() - before, row.newRequests) << row.what;
    EXPECT_TRUE(has(finished.err, row.said)) << row.what << "\n" << finished.err;
    if (row.exitCode != 0) continue;
    // The same name, not "a (1).mp4", and the whole file.
    EXPECT_EQ(filesIn(out()), std::set<std::string>{"a.mp4"}) << row.what;
    EXPECT_TRUE(fileText("a.mp4") == song) << row.what;
    EXPECT_EQ(test::attributeOf(out() / "a.mp4", "user.xdg.origin.url"), m_site.url("/works/new.mp4"));
    EXPECT_EQ(fresh.back().range, row.cutFirst ? "bytes=100000-" : "") << row.what;
  }
}

// Ctrl-C while a download waits for its next attempt (a Retry-After of a
// minute) ends the run at once and keeps its .part for --continue.
TEST_F(SorvikGet, CtrlCDuringARetryWaitEndsAtOnce) {
  const std::string song = noiseBytes(200'000, 14);
  const StopServerFirst stopFirst{m_site};
  std::atomic<int> requests{0};
  const auto body = std::make_shared<const std::string>(song);
  serveMedia(m_site, m_log, "/works/a.mp4",
             [&, body](const httplib::Request& request, httplib::Response& response) {
               if (++requests > 1) {
                 refuse(request, response, 503);
                 response.set_header("Retry-After", "60");
                 return;
               }
               response.set_header("ETag", "\"v1\"");
               response.set_content_provider(
                   body->size(), "video/mp4",
                   [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                     if (offset >= 50'000) return false;
                     return sink.write(body->data() + offset, std::min<std::size_t>(length, 50'000));
                   });
             });
  m_site.start();

  test::Child child(SORVIK_GET_PROGRAM, {"-o", out().string(), m_site.url("/play/1.html")},
                    m_scratch.string());
  // The log line of the second retry says the wait has begun.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (
      !has(test::slurp((m_scratch / "child.err").string()), "重试 2/3：服务器回答 HTTP 503，60 秒后再试") &&
      std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(requests, 2);
  const auto signalled = std::chrono::steady_clock::now();
  child.signal(SIGINT);
  const auto finished = child.wait(30s);
  ASSERT_TRUE(finished);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s) << "far less than the wait";
  EXPECT_EQ(finished->exitCode, 130) << finished->err;
  EXPECT_TRUE(has(finished->err, "保留了未完成的文件：a.mp4.part")) << finished->err;
  EXPECT_TRUE(test::slurp((out() / "a.mp4.part").string()) == song.substr(0, 50'000));
  EXPECT_EQ(requests, 2);
}

}  // namespace
}  // namespace sorvik
