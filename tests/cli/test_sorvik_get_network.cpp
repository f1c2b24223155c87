// The real sorvik-get on a bad or a particular network: cookies chosen for
// every redirect hop, a drip given up by the stall rule, one rate for the
// whole run, and proxies (--proxy and the environment's).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "forward_proxy.h"
#include "raw_server.h"
#include "scoped_variable.h"
#include "sorvik_get_fixture.h"

namespace sorvik {
namespace {

using namespace std::chrono_literals;
using test::filesIn;
using test::Finished;
using test::ForwardProxy;
using test::noiseBytes;
using test::playPageHtml;
using test::ScopedVariable;
namespace fs = std::filesystem;

// A redirect to `path` on the same server.
void redirect(httplib::Server& server, const std::string& from, const std::string& to,
              test::RequestLog& log) {
  server.Get(from, [to, &log](const httplib::Request& request, httplib::Response& response) {
    log.add(request);
    response.set_redirect(to, 302);
  });
}

// Each request of a redirect gets the cookies whose path fits it, the page
// fetch's and the media download's alike: a cookie for /m/ never goes to
// /z/ because the request for /m/ was redirected there.
TEST_F(SorvikGet, CookiesAreChosenAgainForEveryRedirectHop) {
  redirect(m_site.server(), "/p/1.html", "/play/1.html", m_log);
  m_site.server().Get("/play/1.html", [this](const httplib::Request& request, httplib::Response& response) {
    m_log.add(request);
    response.set_content(playPageHtml("a", m_site.url("/m/a.bin")), "text/html");
  });
  redirect(m_site.server(), "/m/a.bin", "/z/ok.bin", m_log);
  m_site.server().Get("/z/ok.bin", [this](const httplib::Request& request, httplib::Response& response) {
    m_log.add(request);
    response.set_content("bytes", "application/octet-stream");
  });
  const StopServerFirst stopFirst{m_site};
  m_site.start();
  const std::string jar = write("cookies.txt",
                                "127.0.0.1\tFALSE\t/p/\tFALSE\t0\tp\t1\n"
                                "127.0.0.1\tFALSE\t/play/\tFALSE\t0\tplay\t2\n"
                                "127.0.0.1\tFALSE\t/m/\tFALSE\t0\tm\t3\n"
                                "127.0.0.1\tFALSE\t/z/\tFALSE\t0\tz\t4\n");

  const Finished finished = run({"--cookies", jar, "-o", out().string(), m_site.url("/p/1.html")});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  const std::map<std::string, std::string> sent{
      {"/p/1.html", "p=1"}, {"/play/1.html", "play=2"}, {"/m/a.bin", "m=3"}, {"/z/ok.bin", "z=4"}};
  for (const auto& [path, cookie] : sent) {
    const auto seen = m_log.seenFor(path);
    ASSERT_EQ(seen.size(), 1u) << path;
    EXPECT_EQ(seen[0].cookie, cookie) << path;
  }
}

// A cookie that a server sets lives only as long as the transfer it came
// with: the later hops of that transfer get it, the next download (on the
// same libcurl handle, with -j 1) does not.
TEST_F(SorvikGet, CookiesThatAServerSetsStayWithTheirTransfer) {
  for (const char* song : {"1", "2"}) {
    m_site.server().Get(std::string("/play/") + song + ".html",
                        [this, song](const httplib::Request& request, httplib::Response& response) {
                          m_log.add(request);
                          response.set_header("Set-Cookie", "page" + std::string(song) + "=set; Path=/");
                          response.set_content(playPageHtml(std::string("song") + song,
                                                            m_site.url(std::string("/m/") + song + ".bin")),
                                               "text/html");
                        });
    m_site.server().Get(std::string("/m/") + song + ".bin",
                        [song](const httplib::Request&, httplib::Response& response) {
                          response.set_header("Set-Cookie", "media" + std::string(song) + "=set; Path=/");
                          response.set_redirect(std::string("/z/") + song + ".bin", 302);
                        });
    m_site.server().Get(std::string("/z/") + song + ".bin",
                        [this](const httplib::Request& request, httplib::Response& response) {
                          m_log.add(request);
                          response.set_content("bytes", "application/octet-stream");
                        });
  }
  const StopServerFirst stopFirst{m_site};
  m_site.start();
  const std::string jar = write("cookies.txt", "127.0.0.1\tFALSE\t/\tFALSE\t0\tfile\t1\n");

  const Finished finished = run({"--cookies", jar, "-j", "1", "-o", out().string(),
                                 m_site.url("/play/1.html"), m_site.url("/play/2.html")});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  for (const char* page : {"/play/1.html", "/play/2.html"}) {
    ASSERT_EQ(m_log.seenFor(page).size(), 1u) << page;
    EXPECT_EQ(m_log.seenFor(page)[0].cookie, "file=1") << page;
  }
  ASSERT_EQ(m_log.seenFor("/z/1.bin").size(), 1u);
  EXPECT_EQ(m_log.seenFor("/z/1.bin")[0].cookie, "media1=set; file=1");
  ASSERT_EQ(m_log.seenFor("/z/2.bin").size(), 1u);
  EXPECT_EQ(m_log.seenFor("/z/2.bin")[0].cookie, "media2=set; file=1");
}

// A server that sends one byte a second never meets libcurl's "less than
// one byte per second" check; fewer than 1024 bytes in a window (here
// --stall-time 2) gives the download up, its ".part" kept for --continue.
TEST_F(SorvikGet, ADripIsGivenUpByTheStallRuleAndItsPartKept) {
  test::RawServer drip(test::scripts::drip(
      "HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\nETag: \"v1\"\r\nContent-Length: 100000\r\n\r\n",
      1000ms));
  m_site.server().Get("/play/1.html", [&drip](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("a", drip.url("/works/a.flac")), "text/html");
  });
  const StopServerFirst stopFirst{m_site};
  m_site.start();

  const auto started = std::chrono::steady_clock::now();
  const Finished finished =
      run({"--stall-time", "2", "--retries", "0", "-o", out().string(), m_site.url("/play/1.html")});
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(finished.exitCode, 1) << finished.err;
  EXPECT_NE(finished.err.find("服务器停止发送数据（2 秒内收到不足 1024 字节）"), std::string::npos)
      << finished.err;
  EXPECT_NE(finished.err.find("已保留 a.flac.part，可用 --continue 继续"), std::string::npos) << finished.err;
  EXPECT_TRUE(fs::exists(out() / "a.flac.part"));
  // Within a window and its tenth, and the time to start: never anywhere near 30 s.
  EXPECT_LT(took, 15s);
}

// --limit-rate bounds the whole run: three downloads at once share it. At
// 300 KiB/s, 900 KiB take about 3 s (1 s if each lane had the rate to
// itself); the margins are wide, the figure within 5 % is bench_rate's.
TEST_F(SorvikGet, LimitRateIsOneBoundSharedByAllDownloads) {
  constexpr std::size_t kSize = 300 * 1024;
  std::vector<std::string> media;
  for (int i = 0; i < 3; ++i) media.push_back(noiseBytes(kSize, 40 + i));
  for (int i = 0; i < 3; ++i) {
    const std::string mediaPath = "/works/" + std::to_string(i) + ".bin";
    m_site.server().Get("/play/" + std::to_string(i) + ".html",
                        [this, i, mediaPath](const httplib::Request&, httplib::Response& response) {
                          response.set_content(playPageHtml("s" + std::to_string(i), m_site.url(mediaPath)),
                                               "text/html");
                        });
    m_site.server().Get(mediaPath, [&media, i](const httplib::Request&, httplib::Response& response) {
      response.set_content(media[i], "application/octet-stream");
    });
  }
  const StopServerFirst stopFirst{m_site};
  m_site.start();

  const auto started = std::chrono::steady_clock::now();
  const Finished finished =
      run({"-j", "3", "--limit-rate", "300K", "-o", out().string(), m_site.url("/play/0.html"),
           m_site.url("/play/1.html"), m_site.url("/play/2.html")});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  ASSERT_EQ(finished.exitCode, 0) << finished.err;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fileText("s" + std::to_string(i) + ".bin"), media[i]);
  EXPECT_GT(seconds, 2.2);
  EXPECT_LT(seconds, 12.0);
}

class SorvikGetProxy : public SorvikGet {
 protected:
  // A play page and its media on a host that only the proxy knows.
  void serveThroughProxy() {
    m_site.server().Get("/play/1.html", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(playPageHtml("a", "http://songs.invalid/works/a.bin"), "text/html");
    });
    m_site.server().Get("/works/a.bin", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("media bytes", "application/octet-stream");
    });
    m_site.start();
  }
  static std::vector<std::string> targets(const ForwardProxy& proxy) {
    std::vector<std::string> seen;
    for (const auto& request : proxy.seen()) seen.push_back(request.target);
    return seen;
  }
};

// --proxy sends the page fetch and the download through the proxy, its
// credentials with them and never on the screen; no_proxy does not apply.
TEST_F(SorvikGetProxy, ProxyOptionCarriesThePageAndTheMedia) {
  const StopServerFirst stopFirst{m_site};
  serveThroughProxy();
  ForwardProxy proxy({{"songs.invalid", m_site.port()}});
  const std::string withCredentials = "http://u:secret@127.0.0.1:" + std::to_string(proxy.port());

  const Finished finished =
      run({"--proxy", withCredentials, "-o", out().string(), "http://songs.invalid/play/1.html"});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(fileText("a.bin"), "media bytes");
  EXPECT_EQ(targets(proxy), (std::vector<std::string>{"http://songs.invalid/play/1.html",
                                                      "http://songs.invalid/works/a.bin"}));
  for (const auto& request : proxy.seen()) EXPECT_EQ(request.proxyAuthorization, "Basic dTpzZWNyZXQ=");
  EXPECT_EQ(finished.err.find("secret"), std::string::npos) << finished.err;

  // A proxy that is not there: the reason, without the password.
  const Finished refused = run({"--proxy", "http://u:secret@127.0.0.1:" + std::to_string(test::closedPort()),
                                "-o", out().string(), "http://songs.invalid/play/1.html"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err.find("secret"), std::string::npos) << refused.err;
}

// Without --proxy, the environment's: http_proxy for http addresses, and
// no_proxy for the hosts that go direct.
TEST_F(SorvikGetProxy, EnvironmentProxyAndNoProxy) {
  const StopServerFirst stopFirst{m_site};
  serveThroughProxy();
  ForwardProxy proxy({{"songs.invalid", m_site.port()}});
  const ScopedVariable httpProxy("http_proxy", proxy.url());
  const ScopedVariable noProxy("no_proxy", "127.0.0.1");
  const ScopedVariable noProxyUpper("NO_PROXY", std::nullopt);

  // The page on 127.0.0.1 goes direct, its media through the proxy.
  const Finished finished = run({"-o", out().string(), m_site.url("/play/1.html")});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(fileText("a.bin"), "media bytes");
  EXPECT_EQ(targets(proxy), std::vector<std::string>{"http://songs.invalid/works/a.bin"});
}

}  // namespace
}  // namespace sorvik
