// Page source retrieval against real servers on 127.0.0.1: what the request
// carries, how bodies become page source, and every way a fetch ends empty.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gzip.h"
#include "loopback_server.h"
#include "net/fetch_cancel.h"
#include "net/fetch_failure_text.h"
#include "net/http_get.h"
#include "net/view_source.h"
#include "raw_server.h"
#include "stalled_lookup.h"
#include "tls_server.h"

namespace sorvik {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::closedPort;
using test::FullBacklog;
using test::gzipped;
using test::LoopbackServer;
using test::RawServer;

// A parameterised test's name: its row's.
constexpr auto rowName = [](const auto& test) { return std::string(test.param.name); };

// Loopback requests must not be sent to a proxy named in the environment.
class NoProxyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);
  }
};
[[maybe_unused]] const auto* const kNoProxy = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

std::u16string widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

std::u16string replaced(std::u16string text, std::u16string_view from, std::u16string_view to) {
  for (auto at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Keeps stalling handlers waiting until the test is over, so that the server
// they run in can stop.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(m_mutex);
      m_open = true;
    }
    m_opened.notify_all();
  }
  // True once the gate is open; waits for that at most `limit`.
  bool waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_opened.wait_for(lock, limit, [this] { return m_open; });
  }
  void wait() {
    std::unique_lock lock(m_mutex);
    m_opened.wait(lock, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_opened;
  bool m_open = false;
};

// What a server was sent; handlers run on the server's threads.
struct SeenRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;
};

// The first value of header `name`, or "(none)".
std::string headerOf(const SeenRequest& request, const char* name) {
  const auto found = request.headers.find(name);  // names compare without case
  return found == request.headers.end() ? "(none)" : found->second;
}

class RequestLog {
 public:
  void add(const httplib::Request& request) {
    std::lock_guard lock(m_mutex);
    m_requests.push_back({request.method, request.path, request.headers, request.body});
  }
  std::vector<SeenRequest> all() {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  std::mutex m_mutex;
  std::vector<SeenRequest> m_requests;
};

// A directory of its own under the system's temporary directory.
class TempDir {
 public:
  TempDir() {
    std::string name = (std::filesystem::temp_directory_path() / "sorvik-test-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = name;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path write(const std::string& name, std::string_view content) const {
    const auto file = m_path / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::filesystem::path m_path;
};

// The loopback site that most tests fetch from. Handlers are registered on
// site() before start(); a stalling handler waits on m_gate, which the
// fixture opens before it stops the server.
class FetchTest : public ::testing::Test {
 protected:
  ~FetchTest() override {
    m_gate.open();
    m_site.stop();
  }
  httplib::Server& site() { return m_site.server(); }
  std::string url(std::string_view path) const { return m_site.url(path); }
  std::u16string url16(std::string_view path) const { return widen(url(path)); }

  // Registers a handler that logs the request and answers with `body`.
  void serve(const std::string& path, std::string body, int status = 200,
             const char* contentType = "text/html") {
    site().Get(path, [this, body, status, contentType](const httplib::Request& request,
                                                       httplib::Response& response) {
      m_log.add(request);
      response.status = status;
      response.set_content(body, contentType);
    });
  }

  Gate m_gate;
  RequestLog m_log;
  LoopbackServer m_site;
};

// ---- Bodies become page source ----------------------------------------------

struct PageRow {
  const char* name;
  int status;
  std::string body;
  std::u16string charset;
  std::u16string pageSource;
  friend void PrintTo(const PageRow& row, std::ostream* out) { *out << row.name; }
};

class PageTest : public FetchTest, public ::testing::WithParamInterface<PageRow> {};

TEST_P(PageTest, BodyOfAnyStatusIsDecodedUnderTheCharsetName) {
  const PageRow& row = GetParam();
  serve("/page", row.body, row.status);
  m_site.start();
  EXPECT_EQ(viewSource(url16("/page"), row.charset), row.pageSource);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageTest,
    ::testing::Values(
        PageRow{"gbk_page", 200, "<p>\xD6\xD0\xCE\xC4</p>", u"GB2312", u"<p>中文</p>"},
        PageRow{"utf8_page", 200, "<p>\xE4\xB8\xAD\xE6\x96\x87</p>", u"UTF-8", u"<p>中文</p>"},
        PageRow{"not_found_page", 404, "<html>Not here</html>", u"GB2312", u"<html>Not here</html>"},
        PageRow{"server_error_page", 500, "<html>Broken</html>", u"GB2312", u"<html>Broken</html>"},
        PageRow{"empty_body", 200, "", u"GB2312", u""}, PageRow{"empty_not_found", 404, "", u"GB2312", u""},
        // Everything before the last byte decodes, yet the page is empty.
        PageRow{"lone_first_byte_at_the_end", 200, "<p>\xD6\xD0\xD6", u"GB2312", u""}),
    rowName);

// Following the page's declaration: the header first, then a byte-order
// mark or a <meta> in the first bytes, which may arrive a few bytes at a
// time; GB2312 (the CodeType given) for none or another. Without following,
// as in the window, the CodeType alone counts.
struct DeclaredRow {
  const char* name;
  const char* contentType;
  std::string body;
  bool follow;
  std::u16string charset;  // decoded under
  std::u16string pageSource;
  friend void PrintTo(const DeclaredRow& row, std::ostream* out) { *out << row.name; }
};

class DeclaredCharsetTest : public FetchTest, public ::testing::WithParamInterface<DeclaredRow> {};

TEST_P(DeclaredCharsetTest, DecidesTheDecoder) {
  const DeclaredRow& row = GetParam();
  site().Get("/page", [&row](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        row.contentType, [&row](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= row.body.size()) {
            sink.done();
            return true;
          }
          return sink.write(row.body.data() + offset, std::min<std::size_t>(5, row.body.size() - offset));
        });
  });
  m_site.start();
  FetchOptions options;
  options.followDeclaredCharset = row.follow;
  const PageFetch fetch = fetchPageSource(url16("/page"), u"GB2312", options);
  EXPECT_EQ(fetch.failure, FetchFailure::None) << fetch.detail;
  EXPECT_EQ(fetch.charset, row.charset);
  EXPECT_EQ(fetch.pageSource, row.pageSource);
}

const std::string kUtf8Words = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::string kMetaUtf8 = "<html><head><meta charset=\"utf-8\"><title>" + kUtf8Words + "</title>";
const std::u16string kMetaUtf8Source = u"<html><head><meta charset=\"utf-8\"><title>中文</title>";

INSTANTIATE_TEST_SUITE_P(
    Declared, DeclaredCharsetTest,
    ::testing::Values(
        DeclaredRow{"header", "text/html; charset=utf-8", "<p>" + kUtf8Words, true, u"UTF-8", u"<p>中文"},
        DeclaredRow{"meta_in_pieces", "text/html", kMetaUtf8, true, u"UTF-8", kMetaUtf8Source},
        DeclaredRow{"header_before_meta", "text/html; charset=GBK", "<meta charset=utf-8><p>\xD6\xD0\xCE\xC4",
                    true, u"GB2312", u"<meta charset=utf-8><p>中文"},
        DeclaredRow{"byte_order_mark", "text/html", "\xEF\xBB\xBF" + kUtf8Words, true, u"UTF-8",
                    u"\uFEFF中文"},
        DeclaredRow{"nothing_declared", "text/html", "<p>\xD6\xD0\xCE\xC4", true, u"GB2312", u"<p>中文"},
        DeclaredRow{"a_long_page_without_a_declaration", "text/html", std::string(3000, 'a') + "\xD6\xD0",
                    true, u"GB2312", std::u16string(3000, u'a') + u"中"},
        DeclaredRow{"not_followed", "text/html; charset=utf-8", kMetaUtf8, false, u"GB2312",
                    u"<html><head><meta charset=\"utf-8\"><title>\u6D93\uE15F\u6783</title>"}),
    rowName);

// ---- What the request carries -----------------------------------------------

struct RequestRow {
  const char* name;
  FetchOptions options;
  friend void PrintTo(const RequestRow& row, std::ostream* out) { *out << row.name; }
};

class RequestTest : public FetchTest, public ::testing::WithParamInterface<RequestRow> {};

TEST_P(RequestTest, IsABodilessGetWithTheXmlContentTypeAndTheGivenHeaders) {
  const FetchOptions& options = GetParam().options;
  serve("/record", "seen");
  m_site.start();
  ASSERT_EQ(viewSource(url16("/record"), u"GB2312", options), u"seen");

  const auto requests = m_log.all();
  ASSERT_EQ(requests.size(), 1u);
  const SeenRequest& seen = requests.front();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.headers.count("Content-Type"), 1u);
  EXPECT_EQ(headerOf(seen, "Content-Type"), "text/XML");
  EXPECT_EQ(seen.body, "");
  EXPECT_EQ(seen.headers.count("Content-Length"), 0u);
  EXPECT_EQ(seen.headers.count("Transfer-Encoding"), 0u);
  EXPECT_EQ(seen.headers.count("Authorization"), 0u);
  EXPECT_EQ(headerOf(seen, "User-Agent"), options.userAgent.empty() ? "(none)" : options.userAgent);
  EXPECT_EQ(headerOf(seen, "Cookie"), options.cookieHeader.empty() ? "(none)" : options.cookieHeader);
}

FetchOptions withHeaders(std::string userAgent, std::string cookieHeader) {
  FetchOptions options;
  options.userAgent = std::move(userAgent);
  options.cookieHeader = std::move(cookieHeader);
  return options;
}

INSTANTIATE_TEST_SUITE_P(Headers, RequestTest,
                         ::testing::Values(RequestRow{"no_agent_no_cookie", {}},
                                           RequestRow{"agent_and_cookie",
                                                      withHeaders("Mozilla/5.0 (X11; Linux) Sorvik",
                                                                  "sid=a1; lang=zh")}),
                         rowName);

// A user agent or cookie that would split the header lines never goes out.
TEST_F(FetchTest, HeaderValuesWithLineBreaksOrNulAreRefused) {
  serve("/record", "seen");
  m_site.start();
  for (const FetchOptions& options : {withHeaders("Agent\r\nX-Injected: 1", ""),
                                      withHeaders("", "a=1\nX-Injected: 1"), withHeaders("", "a=1\0b"s)}) {
    const HttpGetResult result = httpGet(url("/record"), options);
    EXPECT_FALSE(result.body);
    EXPECT_EQ(result.code, CURLE_BAD_FUNCTION_ARGUMENT);
  }
  EXPECT_TRUE(m_log.all().empty());
}

// The cookie belongs to the address's own server: a redirect to another port
// does not take it along.
TEST_F(FetchTest, CookieStaysWithTheAddressServer) {
  LoopbackServer other;
  RequestLog otherLog;
  other.server().Get("/record", [&](const httplib::Request& request, httplib::Response& response) {
    otherLog.add(request);
    response.set_content("other", "text/html");
  });
  other.start();
  serve("/record", "same");
  site().Get("/same",
             [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/record"); });
  site().Get("/away", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(other.url("/record"));
  });
  m_site.start();
  const FetchOptions options = withHeaders("Sorvik", "sid=a1");

  EXPECT_EQ(viewSource(url16("/same"), u"GB2312", options), u"same");
  EXPECT_EQ(viewSource(url16("/away"), u"GB2312", options), u"other");

  const auto same = m_log.all();
  const auto away = otherLog.all();
  ASSERT_EQ(same.size(), 1u);
  ASSERT_EQ(away.size(), 1u);
  EXPECT_EQ(headerOf(same[0], "Cookie"), "sid=a1");
  EXPECT_EQ(headerOf(away[0], "Cookie"), "(none)");
  EXPECT_EQ(headerOf(away[0], "User-Agent"), "Sorvik");
}

// ---- The address as given ---------------------------------------------------

struct AddressRow {
  const char* name;
  std::u16string address;  // {port} stands for the site's port
  std::u16string pageSource;
  bool reachesServer;
  friend void PrintTo(const AddressRow& row, std::ostream* out) { *out << row.name; }
};

class AddressTest : public FetchTest, public ::testing::WithParamInterface<AddressRow> {};

TEST_P(AddressTest, GoesToLibcurlUnchanged) {
  const AddressRow& row = GetParam();
  serve("/page", "page");
  serve("/pa", "a shorter address");
  serve("/中文", "wide path");  // httplib matches the decoded UTF-8 path
  m_site.start();
  const std::u16string address = replaced(row.address, u"{port}", widen(std::to_string(m_site.port())));
  EXPECT_EQ(viewSource(address, u"GB2312"), row.pageSource);
  EXPECT_EQ(m_log.all().size(), row.reachesServer ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressTest,
    ::testing::Values(AddressRow{"plain", u"http://127.0.0.1:{port}/page", u"page", true},
                      AddressRow{"upper_case_scheme", u"HTTP://127.0.0.1:{port}/page", u"page", true},
                      AddressRow{"non_ascii_path_as_utf8", u"http://127.0.0.1:{port}/中文", u"wide path",
                                 true},
                      // Not trimmed: libcurl refuses blanks in an address.
                      AddressRow{"surrounding_blanks", u" http://127.0.0.1:{port}/page ", u"", false},
                      AddressRow{"trailing_blank", u"http://127.0.0.1:{port}/page ", u"", false},
                      // Not cut at the NUL into the address before it.
                      AddressRow{"nul_inside", u"http://127.0.0.1:{port}/pa\0ge"s, u"", false},
                      AddressRow{"lone_surrogate", u"http://127.0.0.1:{port}/\xD800"s, u"", false},
                      // libcurl's own completion: an address without a scheme is taken as http.
                      AddressRow{"no_scheme", u"127.0.0.1:{port}/page", u"page", true},
                      AddressRow{"empty", u"", u"", false}),
    rowName);

TEST(Fetch, RefusedPortGivesEmptyPageSource) {
  const std::string address = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
  EXPECT_EQ(viewSource(widen(address), u"GB2312"), u"");
  const HttpGetResult result = httpGet(address);
  EXPECT_EQ(result.code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(result.failure, FetchFailure::ConnectFailed);
}

// A thread's fetches from one server that keeps connections open go over one
// connection; another thread's go over its own.
TEST(Fetch, AThreadsFetchesFromOneServerShareAConnection) {
  LoopbackServer server;
  server.server().set_keep_alive_max_count(100);
  std::mutex lock;
  std::vector<int> clientPorts;
  server.server().Get("/page", [&](const httplib::Request& request, httplib::Response& response) {
    const std::lock_guard guard(lock);
    clientPorts.push_back(request.remote_port);
    response.set_content("<html>x</html>", "text/html");
  });
  server.start();
  // Each thread's connections close when the thread ends, and the server's
  // threads with them.
  const auto fetchThrice = [&] {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(httpGet(server.url("/page")).code, CURLE_OK);
  };
  std::thread(fetchThrice).join();
  std::thread(fetchThrice).join();

  ASSERT_EQ(clientPorts.size(), 6u);
  EXPECT_EQ(std::set<int>(clientPorts.begin(), clientPorts.begin() + 3).size(), 1u);
  EXPECT_EQ(std::set<int>(clientPorts.begin() + 3, clientPorts.end()).size(), 1u);
  EXPECT_NE(clientPorts[0], clientPorts[3]);
}

// A thread's fetches share one libcurl handle: each starts from nothing that
// the last one set or left, whether it succeeded or failed.
TEST_F(FetchTest, AThreadsFetchStartsCleanAfterTheLast) {
  serve("/record", "seen");
  site().Get("/hop",
             [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/record"); });
  m_site.start();
  std::thread([&] {
    EXPECT_EQ(httpGet(url("/record"), withHeaders("Sorvik", "sid=a1")).code, CURLE_OK);
    EXPECT_EQ(httpGet(url("/record")).code, CURLE_OK);
    // An address that libcurl refuses as malformed, then a redirect.
    EXPECT_EQ(httpGet(" " + url("/record")).code, CURLE_URL_MALFORMAT);
    EXPECT_EQ(httpGet(url("/hop")).body, bytesOf("seen"));
  }).join();

  const auto seen = m_log.all();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(headerOf(seen[0], "Cookie"), "sid=a1");
  EXPECT_EQ(headerOf(seen[1], "Cookie"), "(none)");
  EXPECT_NE(headerOf(seen[1], "User-Agent"), "Sorvik");
}

// ---- Redirects and schemes --------------------------------------------------

struct RedirectRow {
  const char* name;
  const char* path;
  long maxRedirects;
  bool arrives;
  friend void PrintTo(const RedirectRow& row, std::ostream* out) { *out << row.name; }
};

class RedirectTest : public FetchTest, public ::testing::WithParamInterface<RedirectRow> {};

TEST_P(RedirectTest, AreFollowedUpToTheLimit) {
  const RedirectRow& row = GetParam();
  // /hop/N redirects to /hop/N-1; /hop/0 is the page.
  site().Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    const int left = std::stoi(request.matches[1]);
    if (left == 0)
      response.set_content("arrived", "text/html");
    else
      response.set_redirect("/hop/" + std::to_string(left - 1), left % 2 == 0 ? 301 : 302);
  });
  site().Get("/loop",
             [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop"); });
  m_site.start();
  FetchOptions options;
  options.maxRedirects = row.maxRedirects;
  const HttpGetResult result = httpGet(url(row.path), options);
  if (row.arrives) {
    EXPECT_EQ(result.body, bytesOf("arrived")) << result.error;
  } else {
    EXPECT_FALSE(result.body);
    EXPECT_EQ(result.code, CURLE_TOO_MANY_REDIRECTS) << result.error;
    EXPECT_EQ(result.failure, FetchFailure::TooManyRedirects);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Redirects, RedirectTest,
    ::testing::Values(RedirectRow{"one", "/hop/1", FetchOptions{}.maxRedirects, true},
                      RedirectRow{"ten_by_default", "/hop/10", FetchOptions{}.maxRedirects, true},
                      RedirectRow{"eleven_by_default", "/hop/11", FetchOptions{}.maxRedirects, false},
                      RedirectRow{"over_a_lower_limit", "/hop/3", 2, false},
                      RedirectRow{"loop", "/loop", FetchOptions{}.maxRedirects, false}),
    rowName);

struct SchemeRow {
  const char* name;
  bool viaRedirect;
  std::string target;  // {file}: a local file that exists; {port}: a closed port
  friend void PrintTo(const SchemeRow& row, std::ostream* out) { *out << row.name; }
};

class SchemeTest : public FetchTest, public ::testing::WithParamInterface<SchemeRow> {};

TEST_P(SchemeTest, OnlyHttpAndHttpsAreFetched) {
  const SchemeRow& row = GetParam();
  const TempDir dir;
  const std::string file = dir.write("local.html", "<p>local file</p>").string();
  std::string target = row.target;
  if (const auto at = target.find("{file}"); at != std::string::npos) target.replace(at, 6, file);
  if (const auto at = target.find("{port}"); at != std::string::npos)
    target.replace(at, 6, std::to_string(closedPort()));
  site().Get("/to", [target](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(target);
  });
  m_site.start();

  const HttpGetResult result = httpGet(row.viaRedirect ? url("/to") : target);
  EXPECT_FALSE(result.body);
  EXPECT_EQ(result.code, CURLE_UNSUPPORTED_PROTOCOL) << result.error;
  EXPECT_EQ(result.failure, FetchFailure::UnsupportedScheme);
}

INSTANTIATE_TEST_SUITE_P(Schemes, SchemeTest,
                         ::testing::Values(SchemeRow{"file", false, "file://{file}"},
                                           SchemeRow{"redirect_to_file", true, "file://{file}"},
                                           SchemeRow{"ftp", false, "ftp://127.0.0.1:{port}/"},
                                           SchemeRow{"redirect_to_ftp", true, "ftp://127.0.0.1:{port}/"},
                                           SchemeRow{"redirect_to_dict", true, "dict://127.0.0.1:{port}/"},
                                           SchemeRow{"redirect_to_gopher", true,
                                                     "gopher://127.0.0.1:{port}/"}),
                         rowName);

TEST(Fetch, SelfSignedCertificateIsRefused) {
  const test::SelfSignedServer server;
  const HttpGetResult result = httpGet(server.url("/"));
  EXPECT_FALSE(result.body);
  EXPECT_EQ(result.code, CURLE_PEER_FAILED_VERIFICATION) << result.error;
  EXPECT_EQ(result.failure, FetchFailure::CertificateInvalid);
  EXPECT_EQ(server.requests(), 0);
}

// ---- Bounds -----------------------------------------------------------------

struct SizeRow {
  const char* name;
  std::size_t size;  // of the body after content decoding
  bool gzip;
  bool arrives;
  friend void PrintTo(const SizeRow& row, std::ostream* out) { *out << row.name; }
};

class SizeTest : public FetchTest, public ::testing::WithParamInterface<SizeRow> {};

constexpr std::size_t kSmallCap = 64 * 1024;

TEST_P(SizeTest, BodyIsCappedAfterContentDecoding) {
  const SizeRow& row = GetParam();
  std::string body;
  while (body.size() < row.size) body += "<p>sorvik</p>\n";
  body.resize(row.size);
  const std::string sent = row.gzip ? gzipped(body) : body;
  site().Get("/body", [sent, gzip = row.gzip](const httplib::Request&, httplib::Response& response) {
    if (gzip) response.set_header("Content-Encoding", "gzip");
    // Not a text type, which httplib would compress on its own.
    response.set_content(sent, "application/octet-stream");
  });
  m_site.start();
  FetchOptions options;
  options.maxBodyBytes = kSmallCap;
  const HttpGetResult result = httpGet(url("/body"), options);
  if (row.arrives) {
    EXPECT_EQ(result.body, bytesOf(body)) << result.error;
  } else {
    EXPECT_FALSE(result.body);
    EXPECT_EQ(result.code, CURLE_WRITE_ERROR) << result.error;
    EXPECT_EQ(result.failure, FetchFailure::TooLarge);
  }
  if (row.gzip) {
    EXPECT_LT(sent.size(), kSmallCap);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeTest,
                         ::testing::Values(SizeRow{"exactly_the_cap", kSmallCap, false, true},
                                           SizeRow{"one_byte_over", kSmallCap + 1, false, false},
                                           SizeRow{"gzip_page", 200, true, true},
                                           SizeRow{"gzip_exactly_the_cap", kSmallCap, true, true},
                                           SizeRow{"gzip_inflating_past_the_cap", 4 * 1024 * 1024, true,
                                                   false}),
                         rowName);

FetchOptions shortBounds() {
  FetchOptions options;
  options.connectTimeout = 1000ms;
  options.lowSpeedTime = 1s;
  options.totalTimeout = 20'000ms;
  return options;
}

// The server takes the request and never answers: the low-speed check ends it.
TEST_F(FetchTest, StalledServerIsAbandoned) {
  site().Get("/stall", [this](const httplib::Request&, httplib::Response&) { m_gate.wait(); });
  m_site.start();
  const HttpGetResult result = httpGet(url("/stall"), shortBounds());
  EXPECT_FALSE(result.body);
  EXPECT_EQ(result.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_NE(result.error.find("too slow"), std::string::npos) << result.error;
  EXPECT_EQ(result.failure, FetchFailure::NoResponse);
}

// A body that never ends, fifty bytes a second (far faster than the
// low-speed limit, even on a loaded machine): the whole-request time-out
// ends it.
TEST_F(FetchTest, EndlessDripIsAbandoned) {
  site().Get("/drip", [this](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
          return !m_gate.waitFor(20ms) && sink.is_writable() && sink.write("x", 1);
        });
  });
  m_site.start();
  FetchOptions options = shortBounds();
  options.totalTimeout = 1500ms;
  const HttpGetResult result = httpGet(url("/drip"), options);
  EXPECT_FALSE(result.body);
  EXPECT_EQ(result.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_NE(result.error.find("timed out after"), std::string::npos) << result.error;
  EXPECT_EQ(result.failure, FetchFailure::TimedOut);
}

TEST(Fetch, UnansweredConnectIsAbandoned) {
  const FullBacklog backlog;
  const HttpGetResult result =
      httpGet("http://127.0.0.1:" + std::to_string(backlog.port()) + "/", shortBounds());
  EXPECT_FALSE(result.body);
  EXPECT_EQ(result.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_NE(result.error.find("onnect"), std::string::npos) << result.error;
  EXPECT_EQ(result.failure, FetchFailure::ConnectTimedOut);
}

// ---- Servers that break HTTP ------------------------------------------------

struct BrokenRow {
  const char* name;
  RawServer::Script script;
  CURLcode code;
  FetchFailure failure;
  friend void PrintTo(const BrokenRow& row, std::ostream* out) { *out << row.name; }
};

class BrokenServerTest : public ::testing::TestWithParam<BrokenRow> {};

TEST_P(BrokenServerTest, GivesEmptyPageSource) {
  RawServer server(GetParam().script);
  EXPECT_EQ(viewSource(widen(server.url("/page")), u"GB2312", shortBounds()), u"");
  const HttpGetResult result = httpGet(server.url("/page"), shortBounds());
  EXPECT_FALSE(result.body);
  EXPECT_EQ(result.code, GetParam().code) << result.error;
  EXPECT_EQ(result.failure, GetParam().failure) << result.error;
}

// What the site would send for "<p>sorvik</p>", all of it or in chunks.
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n\r\n";
const std::string kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(Broken, BrokenServerTest,
                         ::testing::Values(
                             // The low-speed check ends it: no byte of the body comes.
                             BrokenRow{"headers_then_stall", test::scripts::headersThenStall(kHead),
                                       CURLE_OPERATION_TIMEDOUT, FetchFailure::Stalled},
                             BrokenRow{"hangs_up_without_an_answer", test::scripts::answer(""),
                                       CURLE_GOT_NOTHING, FetchFailure::ConnectionBroken},
                             BrokenRow{"hangs_up_before_the_promised_length",
                                       test::scripts::answer(kHead + "<p>sorvik</p"), CURLE_PARTIAL_FILE,
                                       FetchFailure::ConnectionBroken},
                             BrokenRow{"hangs_up_before_the_last_chunk",
                                       test::scripts::answer(kChunkedHead + "d\r\n<p>sorvik</p>\r\n"),
                                       CURLE_PARTIAL_FILE, FetchFailure::ConnectionBroken},
                             // Without a status line it would be read as the bare body of HTTP/0.9.
                             BrokenRow{"not_http", test::scripts::answer("<p>sorvik</p>\r\n"),
                                       CURLE_UNSUPPORTED_PROTOCOL, FetchFailure::NotHttp}),
                         rowName);

// ---- The outcome as a value -------------------------------------------------

// What the page source cannot say: an empty body and a body that does not
// decode are told apart from each other and from a page.
TEST_F(FetchTest, PageOutcomesCarryTheirReasonAndStatus) {
  serve("/page", "<p>\xD6\xD0</p>", 404);
  serve("/empty", "");
  serve("/lone", "<p>\xD6");
  m_site.start();

  const PageFetch page = fetchPageSource(url16("/page"), u"GB2312");
  EXPECT_EQ(page.pageSource, u"<p>中</p>");
  EXPECT_EQ(page.failure, FetchFailure::None);
  EXPECT_EQ(page.status, 404);
  EXPECT_EQ(page.bodyBytes, 9u);

  const PageFetch empty = fetchPageSource(url16("/empty"), u"GB2312");
  EXPECT_EQ(empty.pageSource, u"");
  EXPECT_EQ(empty.failure, FetchFailure::EmptyBody);

  const PageFetch lone = fetchPageSource(url16("/lone"), u"GB2312");
  EXPECT_EQ(lone.pageSource, u"");
  EXPECT_EQ(lone.failure, FetchFailure::NotDecodable);
  EXPECT_EQ(lone.bodyBytes, 4u);

  EXPECT_EQ(fetchPageSource(u"http://127.0.0.1/\xD800", u"GB2312").failure, FetchFailure::InvalidAddress);
}

// ---- Cancelling -------------------------------------------------------------

// A fetch that waits on a silent server ends as soon as it is cancelled from
// another thread, long before its own bounds (20 s) would end it; a fetch
// cancelled before it starts sends nothing.
TEST_F(FetchTest, CancelEndsTheWaitAtOnce) {
  site().Get("/stall", [this](const httplib::Request& request, httplib::Response&) {
    m_log.add(request);
    m_gate.wait();
  });
  m_site.start();
  FetchOptions bounds;
  bounds.lowSpeedTime = 20s;
  bounds.totalTimeout = 20'000ms;

  FetchCancel cancel;
  std::thread canceller([&] {
    // Cancel once the request has reached the server, so the wait is real.
    while (m_log.all().empty()) std::this_thread::sleep_for(5ms);
    cancel.cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  const PageFetch fetch = fetchPageSource(url16("/stall"), u"GB2312", bounds, &cancel);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  canceller.join();
  EXPECT_EQ(fetch.failure, FetchFailure::Cancelled);
  EXPECT_EQ(fetch.pageSource, u"");
  EXPECT_LT(elapsed, 10s);

  const std::size_t before = m_log.all().size();
  const PageFetch again = fetchPageSource(url16("/stall"), u"GB2312", bounds, &cancel);
  EXPECT_EQ(again.failure, FetchFailure::Cancelled);
  EXPECT_EQ(m_log.all().size(), before);
}

// Whether a connection from here to 127.0.0.1:`port` is waiting for the
// server's answer to its SYN, as the kernel lists it.
bool connectingTo(int port) {
  std::ifstream table("/proc/self/net/tcp");
  char remote[32];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", static_cast<unsigned>(port));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, local, peer, state;
    fields >> slot >> local >> peer >> state;
    if (peer == remote && state == "02") return true;  // SYN_SENT
  }
  return false;
}

// A fetch held up in one phase of its transfer, and how a test sees that it
// has got there.
struct HeldFetch {
  std::string url;
  std::function<bool()> reached;
};

struct PhaseRow {
  const char* name;
  std::function<HeldFetch(std::vector<std::shared_ptr<void>>& keep)> hold;
  friend void PrintTo(const PhaseRow& row, std::ostream* out) { *out << row.name; }
};

class CancelPhaseTest : public ::testing::TestWithParam<PhaseRow> {};

// A raw server whose script raises `flag` at its step and then holds the
// connection until the client goes.
template <typename Before>
HeldFetch rawHold(std::vector<std::shared_ptr<void>>& keep, const char* scheme, Before before) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto server = std::make_shared<RawServer>([flag, before](test::RawConnection& connection) {
    if (!before(connection)) return;
    *flag = true;
    connection.holdUntilClosed();
  });
  keep.push_back(server);
  return {std::string(scheme) + "://127.0.0.1:" + std::to_string(server->port()) + "/page",
          [flag] { return flag->load(); }};
}

// Cancelled in any phase - the name lookup, the connect, the TLS handshake,
// the wait for an answer, the body - a fetch ends within a second, long
// before its own bounds (30 s) would end it. A stalled lookup is not waited
// for: the fetch has ended while the lookup still stalls.
TEST_P(CancelPhaseTest, EndsSoonAfterTheCancel) {
  std::vector<std::shared_ptr<void>> keep;
  const HeldFetch held = GetParam().hold(keep);
  FetchOptions bounds;
  bounds.connectTimeout = 30'000ms;
  bounds.lowSpeedTime = 30s;
  bounds.totalTimeout = 30'000ms;

  FetchCancel cancel;
  std::atomic<bool> ended{false};
  PageFetch fetch;
  std::thread fetching([&] {
    fetch = fetchPageSource(widen(held.url), u"GB2312", bounds, &cancel);
    ended = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!held.reached() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  const bool reached = held.reached();
  const auto cancelled = std::chrono::steady_clock::now();
  cancel.cancel();
  while (!ended && std::chrono::steady_clock::now() < cancelled + 10s) std::this_thread::sleep_for(2ms);
  const auto took = std::chrono::steady_clock::now() - cancelled;
  const int stillStalled = test::stalledLookups();
  test::releaseStalledLookups();
  fetching.join();

  ASSERT_TRUE(reached);
  EXPECT_EQ(fetch.failure, FetchFailure::Cancelled) << fetch.detail;
  EXPECT_LT(took, 5s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  if (std::string_view(GetParam().name) == "lookup") {
    EXPECT_EQ(stillStalled, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, CancelPhaseTest,
    ::testing::Values(
        PhaseRow{"lookup",
                 [](auto&) {
                   return HeldFetch{std::string("http://") + test::kStalledHost + "/page",
                                    [] { return test::stalledLookups() > 0; }};
                 }},
        PhaseRow{"connect",
                 [](auto& keep) {
                   auto backlog = std::make_shared<FullBacklog>();
                   keep.push_back(backlog);
                   const int port = backlog->port();
                   return HeldFetch{backlog->url("/page"), [port] { return connectingTo(port); }};
                 }},
        // The server takes the connection and never answers the client's hello.
        PhaseRow{"tls", [](auto& keep) { return rawHold(keep, "https", [](auto&) { return true; }); }},
        PhaseRow{"waiting",
                 [](auto& keep) {
                   return rawHold(keep, "http", [](test::RawConnection& c) { return c.readRequestHead(); });
                 }},
        PhaseRow{"reading",
                 [](auto& keep) {
                   return rawHold(keep, "http", [](test::RawConnection& c) {
                     return c.readRequestHead() &&
                            c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<p>sorvik");
                   });
                 }}),
    rowName);

// Every reason has words of its own for the user and a name for the log.
TEST(FetchFailureText, EveryFailureIsWorded) {
  std::set<std::string_view> texts;
  std::set<std::string_view> names;
  for (int value = 0; value <= static_cast<int>(FetchFailure::Other); ++value) {
    const auto failure = static_cast<FetchFailure>(value);
    texts.insert(fetchFailureText(failure));
    names.insert(fetchFailureName(failure));
    EXPECT_EQ(fetchFailureText(failure).empty(), failure == FetchFailure::None) << value;
  }
  const std::size_t count = static_cast<std::size_t>(FetchFailure::Other) + 1;
  EXPECT_EQ(names.size(), count);
  EXPECT_EQ(texts.size(), count);
  EXPECT_EQ(fetchFailureText(FetchFailure::ConnectFailed), "无法连接服务器");
  EXPECT_EQ(fetchFailureName(FetchFailure::ConnectFailed), "ConnectFailed");
}

}  // namespace
}  // namespace sorvik
