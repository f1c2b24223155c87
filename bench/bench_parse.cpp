// A whole parse - fetchPageSource (GET, GBK decoding) with the scan for
// "worksUrl" as the page arrives, as the program parses - of a 1 MiB GBK play
// page from a loopback server, against fetching the same bytes with no
// decoding at all:
// - a plain libcurl easy GET into a std::string (a fresh handle per fetch:
//   a new connection each time, libcurl's default 16 KiB reads);
// - the limit of any fetch of the page: one libcurl easy handle kept for
//   every fetch, so its connection is kept as the parse's thread keeps its
//   own, reading 256 KiB at a time as the parse does, and the body only
//   copied into a string whose room is kept too;
// - the curl command line, `curl -s -o /dev/null URL`, one process per fetch
//   (left out when there is no curl in PATH).
// httpGet alone and decoding + scanning the page already in memory are timed
// too, to tell the cost of our HTTP layer from that of the work after it.
// The parse and the plain GET are timed from a second server as well, a raw
// socket that writes the whole response at once, so that the page is all
// there when the client reads: the parse's work cannot hide behind the
// server's pace.
// Before timing, every side is checked to bring the same page.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "extract/scan.h"
#include "loopback_server.h"
#include "net/http_get.h"
#include "net/view_source.h"
#include "play_page.h"
#include "ratio_reporter.h"
#include "raw_server.h"
#include "text/decode.h"

extern char** environ;

namespace {

constexpr const char* kCase = "gbk_page_1MiB";
constexpr const char* kRawCase = "gbk_page_1MiB_raw_socket";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_parse: %s\n", what.c_str());
  std::exit(1);
}

const std::string& page() {
  static const std::string bytes = sorvik::bench::makePlayPage(1024 * 1024);
  return bytes;
}

// Serves the page with its length and uncompressed: httplib would compress a
// text/html body for a client that accepts gzip (viewSource does, the bare
// fetch does not), and then the sides would not fetch the same bytes.
void servePage(sorvik::test::LoopbackServer& server) {
  server.server().Get(
      std::string(sorvik::bench::kPlayPath), [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(page().size(), "text/html; charset=gbk",
                                      [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                        return sink.write(page().data() + offset, length);
                                      });
      });
}

// A server on 127.0.0.1 that answers each connection, one after the other,
// by reading the request's head and writing the whole response with one
// send (which the kernel takes in pieces as the client reads).
class RawPageServer {
 public:
  RawPageServer() : m_listener(::socket(AF_INET, SOCK_STREAM, 0)) {
    m_port = sorvik::test::listenOnLoopback(m_listener, 64);
    m_response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: " +
                 std::to_string(page().size()) + "\r\nConnection: close\r\n\r\n" + page();
    m_thread = std::thread([this] { serve(); });
  }
  ~RawPageServer() {
    m_stop = true;
    m_thread.join();
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(sorvik::bench::kPlayPath);
  }

 private:
  void serve() {
    while (!m_stop) {
      pollfd ready{m_listener.fd(), POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const sorvik::test::Socket connection(::accept(m_listener.fd(), nullptr, nullptr));
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
      }
      for (std::size_t sent = 0; sent < m_response.size();) {
        const ssize_t n =
            ::send(connection.fd(), m_response.data() + sent, m_response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
  }

  sorvik::test::Socket m_listener;
  int m_port = -1;
  std::string m_response;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// ---- The sides ------------------------------------------------------------------

std::optional<std::u16string> ourParse(const std::u16string& url) {
  sorvik::WorksUrlScan scan;
  const sorvik::PageFetch fetch = sorvik::fetchPageSource(
      url, u"GB2312", {}, nullptr, [&scan](std::u16string_view soFar) { scan.update(soFar); });
  return scan.finish(fetch.pageSource);
}

// What the parse does after the fetch, on the page's bytes.
std::optional<std::u16string> decodeAndScan(const std::vector<std::uint8_t>& bytes) {
  return sorvik::scanWorksUrl(sorvik::Bytes_to_Unicode(bytes, u"GB2312").value_or(std::u16string()));
}

std::size_t appendToString(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// libcurl's "get in memory" example: the body into a string, nothing else set.
std::string bareFetch(const std::string& url) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) fail("curl_easy_init");
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendToString);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&body));
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) fail(std::string("bare fetch: ") + curl_easy_strerror(code));
  return body;
}

// The limit: what receiving the page costs with nothing done to it. One
// handle per thread, reused, so libcurl keeps its connection (and its receive
// buffer) from one fetch to the next.
class KeptFetch {
 public:
  KeptFetch() : m_curl(curl_easy_init()) {
    if (m_curl == nullptr) fail("curl_easy_init");
  }
  ~KeptFetch() { curl_easy_cleanup(m_curl); }
  KeptFetch(const KeptFetch&) = delete;
  KeptFetch& operator=(const KeptFetch&) = delete;

  const std::string& fetch(const std::string& url) {
    m_body.clear();
    curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &appendToString);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, static_cast<void*>(&m_body));
    const CURLcode code = curl_easy_perform(m_curl);
    if (code != CURLE_OK) fail(std::string("kept fetch: ") + curl_easy_strerror(code));
    return m_body;
  }

 private:
  CURL* m_curl;
  std::string m_body;
};

std::optional<std::string> curlInPath() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/curl";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// `curl -s -o /dev/null URL`; its exit status.
int curlCommand(const std::string& curl, const std::string& url) {
  std::vector<std::string> args = {curl, "-s", "-o", "/dev/null", url};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, curl.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    fail("cannot start " + curl);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) fail("waitpid");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---- The benchmarks --------------------------------------------------------------

void checkAgreement(const std::string& url, const std::optional<std::string>& curl) {
  const std::u16string media(sorvik::bench::kMediaAddress.begin(), sorvik::bench::kMediaAddress.end());
  if (ourParse(std::u16string(url.begin(), url.end())) != media)
    fail("the parse did not find the page's media address");
  const sorvik::HttpGetResult response = sorvik::httpGet(url);
  if (!response.body || std::string(response.body->begin(), response.body->end()) != page())
    fail("httpGet brought other bytes than the page");
  if (bareFetch(url) != page()) fail("the bare fetch brought other bytes than the page");
  KeptFetch kept;
  if (kept.fetch(url) != page() || kept.fetch(url) != page())
    fail("the kept-connection fetch brought other bytes than the page");
  if (curl && curlCommand(*curl, url) != 0) fail("curl -s -o /dev/null failed");
}

void registerAll(const std::string& url, const std::string& rawUrl, const std::optional<std::string>& curl) {
  const std::string suffix = std::string("/") + kCase;
  const std::string rawSuffix = std::string("/") + kRawCase;
  benchmark::RegisterBenchmark(("parse" + rawSuffix).c_str(), [rawUrl](benchmark::State& state) {
    const std::u16string address(rawUrl.begin(), rawUrl.end());
    for (auto _ : state) benchmark::DoNotOptimize(ourParse(address));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
  })->UseRealTime();
  benchmark::RegisterBenchmark(("curl_easy" + rawSuffix).c_str(), [rawUrl](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bareFetch(rawUrl));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
  })->UseRealTime();
  benchmark::RegisterBenchmark(("parse" + suffix).c_str(), [url](benchmark::State& state) {
    const std::u16string address(url.begin(), url.end());
    for (auto _ : state) benchmark::DoNotOptimize(ourParse(address));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
  })->UseRealTime();
  benchmark::RegisterBenchmark(("httpGet" + suffix).c_str(), [url](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sorvik::httpGet(url));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
  })->UseRealTime();
  benchmark::RegisterBenchmark(("decode_scan" + suffix).c_str(), [](benchmark::State& state) {
    const std::vector<std::uint8_t> bytes(page().begin(), page().end());
    for (auto _ : state) benchmark::DoNotOptimize(decodeAndScan(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
  })->UseRealTime();
  benchmark::RegisterBenchmark(("curl_easy" + suffix).c_str(), [url](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bareFetch(url));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
  })->UseRealTime();
  benchmark::RegisterBenchmark(("curl_kept" + suffix).c_str(), [url](benchmark::State& state) {
    KeptFetch kept;
    kept.fetch(url);  // the connection made before the timing
    for (auto _ : state) benchmark::DoNotOptimize(kept.fetch(url).size());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
  })->UseRealTime();
  if (curl) {
    benchmark::RegisterBenchmark(("curl_cli" + suffix).c_str(), [url, curl](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(curlCommand(*curl, url));
      state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
    })->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fail("curl_global_init");

  sorvik::test::LoopbackServer server;
  // Connections kept for the fetches that keep theirs (the parse's thread and
  // the limit); the fresh GET makes a new one for every fetch all the same.
  server.server().set_keep_alive_max_count(1000000);
  server.server().set_keep_alive_timeout(1);
  servePage(server);
  server.start();
  const std::string url = server.url(sorvik::bench::kPlayPath);

  const RawPageServer rawServer;
  const std::optional<std::string> curl = curlInPath();
  checkAgreement(url, curl);
  checkAgreement(rawServer.url(), std::nullopt);
  std::printf("page: %zu bytes of GBK, served uncompressed from %s\n", page().size(), url.c_str());
  if (!curl) std::printf("no curl command line in PATH: the curl_cli row is skipped\n");

  registerAll(url, rawServer.url(), curl);
  sorvik::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  using sorvik::bench::RatioTarget;
  std::printf("\nThe parse against fetching the page alone (our time / theirs, lower is better):\n");
  reporter.printCostRatio("parse", "curl_easy", kCase, RatioTarget::atMost(1.05));
  reporter.printCostRatio("parse", "curl_easy", kRawCase, RatioTarget::atMost(1.05));
  reporter.printCostRatio("parse", "curl_kept", kCase, RatioTarget::atMost(1.50));
  reporter.printCostRatio("httpGet", "curl_kept", kCase, RatioTarget::none());
  reporter.printCostRatio("decode_scan", "curl_kept", kCase, RatioTarget::none());
  reporter.printCostRatio("httpGet", "curl_easy", kCase, RatioTarget::none());
  reporter.printCostRatio("decode_scan", "curl_easy", kCase, RatioTarget::none());
  reporter.printCostRatio("parse", "curl_cli", kCase, RatioTarget::none());
  benchmark::Shutdown();
  server.stop();
  curl_global_cleanup();
}
