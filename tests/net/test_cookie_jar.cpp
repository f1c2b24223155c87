// Reading a Netscape cookie file and choosing the cookies for a request.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "net/cookie_jar.h"

namespace sorvik {
namespace {

constexpr std::time_t kNow = 1'700'000'000;

CookieJar jarOf(const std::string& text) {
  std::istringstream in(text);
  return CookieJar::read(in);
}

TEST(CookieJar, ReadsCookiesAndSkipsCommentsAndBrokenLines) {
  const CookieJar jar = jarOf(
      "# Netscape HTTP Cookie File\n"
      "\n"
      ".Example.com\tTRUE\t/\tFALSE\t0\ta\t1\r\n"
      "#HttpOnly_www.example.com\tFALSE\t/app\tTRUE\t1800000000\tb\tx-y\n"
      "example.com\tTRUE\t/\tFALSE\t0\tonly-six-fields\n"
      "example.com\tMAYBE\t/\tFALSE\t0\tc\t3\n"
      "example.com\tTRUE\t/\tFALSE\tsoon\td\t4\n");
  ASSERT_EQ(jar.cookies().size(), 2u);
  EXPECT_EQ(jar.skippedLines(), 3);
  EXPECT_EQ(jar.cookies()[0].domain, "example.com");
  EXPECT_TRUE(jar.cookies()[0].includeSubdomains);
  EXPECT_EQ(jar.cookies()[0].value, "1");  // the CR of a Windows line end dropped
  EXPECT_EQ(jar.cookies()[1].domain, "www.example.com");
  EXPECT_EQ(jar.cookies()[1].path, "/app");
  EXPECT_TRUE(jar.cookies()[1].secure);
  EXPECT_EQ(jar.cookies()[1].value, "x-y");
}

TEST(CookieJar, CookiesThatAreNotCookieOctetsAreSkippedAndCounted) {
  struct Row {
    std::string name;
    std::string value;
    bool kept;
  };
  const Row rows[] = {
      {"sid", "abc123", true},     {"sid", "", true},
      {"sid", "\"quoted\"", true}, {"sid", "a!#$%&'()*+-./:<=>?@[]^_`{|}~z", true},
      {"s.i-d_1", "v", true},      {"sid", "a;b=c", false},  // the server would read a second cookie
      {"sid", "a\ab", false},                                // BEL
      {"sid", "\x1b[2J", false},   {"sid", "x y", false},
      {"sid", "a,b", false},       {"sid", "a\\b", false},
      {"sid", "\"half", false},    {"sid", "\xE6\x99\xA8", false},
      {"na;me", "v", false},       {"na me", "v", false},
      {"na=me", "v", false},       {"n\x7f", "v", false},
  };
  for (const Row& row : rows) {
    const CookieJar jar = jarOf("example.com\tFALSE\t/\tFALSE\t0\t" + row.name + "\t" + row.value + "\n");
    EXPECT_EQ(jar.cookies().size(), row.kept ? 1u : 0u) << row.name << "=" << row.value;
    EXPECT_EQ(jar.refusedCookies(), row.kept ? 0 : 1) << row.name << "=" << row.value;
    EXPECT_EQ(jar.skippedLines(), 0);
    EXPECT_EQ(jar.headerFor("http://example.com/", kNow), row.kept ? row.name + "=" + row.value : "");
  }
}

TEST(CookieJar, SendsWhatFitsTheAddress) {
  const CookieJar jar = jarOf(
      "example.com\tTRUE\t/\tFALSE\t0\twide\t1\n"
      "example.com\tFALSE\t/\tFALSE\t0\texact\t2\n"
      "example.com\tFALSE\t/play\tFALSE\t0\tplay\t3\n"
      "example.com\tFALSE\t/\tTRUE\t0\tsecure\t4\n"
      "example.com\tFALSE\t/\tFALSE\t1600000000\texpired\t5\n"
      "example.com\tFALSE\t/\tFALSE\t1800000000\tlasting\t6\n"
      "other.org\tTRUE\t/\tFALSE\t0\tother\t7\n");
  struct Row {
    const char* url;
    const char* header;
  };
  const Row rows[] = {
      // The host itself: every cookie of its domain on "/" that is not
      // secure or expired.
      {"http://example.com/", "wide=1; exact=2; lasting=6"},
      // A longer path first; "/play" fits "/play/x" but not "/playlist".
      {"http://example.com/play/1.html?x=1", "play=3; wide=1; exact=2; lasting=6"},
      {"http://example.com/playlist", "wide=1; exact=2; lasting=6"},
      // https brings the secure cookie; the host's case does not matter.
      {"https://EXAMPLE.com/", "wide=1; exact=2; secure=4; lasting=6"},
      // A subdomain gets only the cookies that include subdomains.
      {"http://www.example.com/", "wide=1"},
      // Look-alike hosts get nothing.
      {"http://badexample.com/", ""},
      {"http://example.com.evil.net/", ""},
      {"not an address", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(jar.headerFor(row.url, kNow), row.header) << row.url;
}

// The lines handed to libcurl's cookie engine: every cookie that headerFor
// could send, in the Netscape format, and none that libcurl would send
// where headerFor does not.
TEST(CookieJar, LinesForLibcurlsEngine) {
  const CookieJar jar = jarOf(
      ".example.com\tFALSE\t/\tFALSE\t0\twide\t1\n"
      "#HttpOnly_example.com\tFALSE\t/m/\tTRUE\t1800000000\tm\tx\n"
      "example.com\tFALSE\t\tFALSE\t0\tempty-path\t\n"
      "example.com\tFALSE\tm\tFALSE\t0\tno-slash\t3\n"  // fits no request
      "127.0.0.1\tFALSE\t/\tFALSE\t0\tloop\t4\n"
      "127.0.0.1\tFALSE\t/\tTRUE\t0\tloop-secure\t5\n"  // libcurl would send it over http
      "LocalHost\tTRUE\t/\tTRUE\t0\tlocal-secure\t6\n");
  EXPECT_EQ(jar.curlLines(), (std::vector<std::string>{
                                 "example.com\tTRUE\t/\tFALSE\t0\twide\t1",
                                 "example.com\tFALSE\t/m/\tTRUE\t1800000000\tm\tx",
                                 "example.com\tFALSE\t/\tFALSE\t0\tempty-path\t",
                                 "127.0.0.1\tFALSE\t/\tFALSE\t0\tloop\t4",
                             }));
  EXPECT_EQ(jar.headerFor("http://example.com/m", kNow), "wide=1; empty-path=");
}

}  // namespace
}  // namespace sorvik
