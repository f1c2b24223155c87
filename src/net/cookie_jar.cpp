#include "net/cookie_jar.h"

#include <algorithm>
#include <charconv>

#include "text/ascii_case.h"
#include "text/url_parts.h"

namespace sorvik {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::optional<bool> flag(std::string_view text) {
  if (text == "TRUE") return true;
  if (text == "FALSE") return false;
  return std::nullopt;
}

// RFC 6265 4.1.1: a cookie's name is a token, its value cookie-octets,
// perhaps in double quotes. Anything else - a control byte, a ';' that the
// server would read as the start of a second cookie, a blank - is not sent.
bool isCookieName(std::string_view name) {
  constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={}";
  if (name.empty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || kSeparators.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool isCookieValue(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == ',' || c == ';' || c == '\\') return false;
  }
  return true;
}

// A line in the format; the cookie in it may still be one that is not sent.
std::optional<Cookie> parseLine(std::string_view line) {
  if (line.starts_with(kHttpOnlyPrefix)) line.remove_prefix(kHttpOnlyPrefix.size());
  const auto fields = splitTabs(line);
  if (fields.size() != 7) return std::nullopt;
  const auto subdomains = flag(fields[1]);
  const auto secure = flag(fields[3]);
  long long expires = 0;
  const auto [end, error] = std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), expires);
  if (!subdomains || !secure || error != std::errc() || end != fields[4].data() + fields[4].size() ||
      fields[0].empty() || fields[5].empty())
    return std::nullopt;

  Cookie cookie;
  std::string_view domain = fields[0];
  // A leading dot is the older way of saying "and its subdomains".
  if (domain.starts_with('.')) {
    domain.remove_prefix(1);
    cookie.includeSubdomains = true;
  }
  cookie.domain = asciiLowered(domain);
  cookie.includeSubdomains = cookie.includeSubdomains || *subdomains;
  cookie.path = fields[2].empty() ? "/" : std::string(fields[2]);
  cookie.secure = *secure;
  cookie.expires = static_cast<std::time_t>(expires);
  cookie.name = fields[5];
  cookie.value = fields[6];
  return cookie;
}

bool domainFits(const Cookie& cookie, std::string_view host) {
  if (host == cookie.domain) return true;
  return cookie.includeSubdomains && host.size() > cookie.domain.size() && host.ends_with(cookie.domain) &&
         host[host.size() - cookie.domain.size() - 1] == '.';
}

// RFC 6265 5.1.4: the cookie's path is the request path, or a prefix of it
// that ends with '/' or is followed by '/'.
bool pathFits(const Cookie& cookie, std::string_view path) {
  if (!path.starts_with(cookie.path)) return false;
  return path.size() == cookie.path.size() || cookie.path.ends_with('/') || path[cookie.path.size()] == '/';
}

// The hosts that libcurl counts as a secure context, to which it sends
// secure cookies over http too.
bool isLoopbackName(std::string_view domain) {
  return domain == "localhost" || domain == "127.0.0.1" || domain == "::1" || domain == "[::1]";
}

std::string curlLine(const Cookie& cookie) {
  return cookie.domain + (cookie.includeSubdomains ? "\tTRUE\t" : "\tFALSE\t") + cookie.path +
         (cookie.secure ? "\tTRUE\t" : "\tFALSE\t") + std::to_string(static_cast<long long>(cookie.expires)) +
         "\t" + cookie.name + "\t" + cookie.value;
}

}  // namespace

CookieJar CookieJar::read(std::istream& in) {
  CookieJar jar;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (line.starts_with('#') && !line.starts_with(kHttpOnlyPrefix)) continue;
    if (auto cookie = parseLine(line)) {
      if (isCookieName(cookie->name) && isCookieValue(cookie->value)) {
        jar.m_cookies.push_back(std::move(*cookie));
      } else {
        ++jar.m_refusedCookies;
      }
    } else {
      ++jar.m_skippedLines;
    }
  }
  for (const Cookie& cookie : jar.m_cookies) {
    if (!cookie.path.starts_with('/') || (cookie.secure && isLoopbackName(cookie.domain))) continue;
    jar.m_curlLines.push_back(curlLine(cookie));
  }
  return jar;
}

std::string CookieJar::headerFor(std::string_view url, std::time_t now) const {
  const auto parts = urlParts(url);
  if (!parts) return {};
  // The path without its query, which libcurl's parser keeps apart already.
  std::vector<const Cookie*> fitting;
  for (const Cookie& cookie : m_cookies) {
    if (cookie.expires != 0 && cookie.expires <= now) continue;
    if (cookie.secure && parts->scheme != "https") continue;
    if (!domainFits(cookie, parts->host) || !pathFits(cookie, parts->path)) continue;
    fitting.push_back(&cookie);
  }
  std::stable_sort(fitting.begin(), fitting.end(),
                   [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
  std::string header;
  for (const Cookie* cookie : fitting) {
    if (!header.empty()) header += "; ";
    header += cookie->name + "=" + cookie->value;
  }
  return header;
}

}  // namespace sorvik
