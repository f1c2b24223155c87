// Reading a Netscape cookie file and choosing the cookies for a request.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/cookie_jar.h"

namespace sorvik::cli {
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
      "#HttpOnly_www.example.com\tFALSE\t/app\tTRUE\t1800000000\tb\tx y\n"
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
  EXPECT_EQ(jar.cookies()[1].value, "x y");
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

}  // namespace
}  // namespace sorvik::cli
