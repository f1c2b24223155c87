// Cookies from a Netscape-format cookie file, the format that browsers'
// export tools and curl write: one cookie per line, seven fields separated by
// tabs - domain, include-subdomains flag, path, secure flag, expiry (seconds
// since 1970, 0 for a session cookie), name, value. Lines starting with '#'
// are comments, except that "#HttpOnly_" before a domain marks an HttpOnly
// cookie, which is a cookie like any other here.
#pragma once

#include <ctime>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik {

struct Cookie {
  std::string domain;  // lower case, without a leading '.'
  bool includeSubdomains = false;
  std::string path;
  bool secure = false;
  std::time_t expires = 0;  // 0: a session cookie, never expired here
  std::string name;
  std::string value;
};

class CookieJar {
 public:
  // Reads every well-formed line; malformed lines are skipped, and counted,
  // and so are the cookies whose name is not a token or whose value is not
  // cookie-octets (RFC 6265): they are never sent.
  static CookieJar read(std::istream& in);

  // The Cookie header value ("a=1; b=2") for a request of `url` at `now`:
  // the cookies whose domain, path and secure flag fit the address and that
  // have not expired, longer paths first, as browsers order them. Empty when
  // none fits (or the address cannot be read).
  std::string headerFor(std::string_view url, std::time_t now) const;

  // The cookies as lines for libcurl's cookie engine (CURLOPT_COOKIELIST, the
  // Netscape format), which then chooses them by the same rules as headerFor
  // for every request a transfer makes, each redirect included. Left out: a
  // cookie whose path does not begin with '/' (it fits no request here, but
  // libcurl would read it as "/"), and a secure cookie of a loopback host
  // (localhost, 127.0.0.1, ::1), which libcurl sends over plain http as well,
  // loopback being a secure context to it: such a cookie is never sent.
  const std::vector<std::string>& curlLines() const { return m_curlLines; }

  const std::vector<Cookie>& cookies() const { return m_cookies; }
  int skippedLines() const { return m_skippedLines; }
  int refusedCookies() const { return m_refusedCookies; }

 private:
  std::vector<Cookie> m_cookies;
  std::vector<std::string> m_curlLines;
  int m_skippedLines = 0;
  int m_refusedCookies = 0;
};

}  // namespace sorvik
