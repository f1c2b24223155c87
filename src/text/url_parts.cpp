#include "text/url_parts.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "text/ascii_case.h"

namespace sorvik {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

}  // namespace

std::optional<UrlParts> urlParts(std::string_view url) {
  // libcurl reads a C string: a NUL inside would cut the address short, and
  // bytes below 0x21 are no part of an address a page may hand us.
  if (url.empty() ||
      std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
    return std::nullopt;
  // An authority must follow the scheme: libcurl would read "http:///a" as
  // the host "a", where a browser sees no host at all.
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//" || url.substr(colon + 3, 1) == "/")
    return std::nullopt;
  UrlHandle handle(curl_url(), &curl_url_cleanup);
  if (!handle) return std::nullopt;
  // No CURLU_GUESS_SCHEME and no CURLU_DEFAULT_SCHEME: an address without a
  // scheme is refused, not read as http.
  if (curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK)
    return std::nullopt;
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  auto host = part(handle.get(), CURLUPART_HOST);
  auto path = part(handle.get(), CURLUPART_PATH);
  if (!scheme || !host || host->empty()) return std::nullopt;
  return UrlParts{asciiLowered(*scheme), asciiLowered(*host), path && !path->empty() ? *path : "/"};
}

std::string lastPathSegment(std::string_view url) {
  const auto parts = urlParts(url);
  if (!parts) return {};
  return parts->path.substr(parts->path.rfind('/') + 1);
}

std::string percentDecoded(std::string_view text) {
  // libcurl reads a length of 0 as a C string, and counts in int.
  if (text.empty()) return {};
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw std::bad_alloc();
  int length = 0;
  // libcurl ignores the handle here (since 7.82.0).
  char* const decoded = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length);
  if (decoded == nullptr) throw std::bad_alloc();
  std::string bytes(decoded, static_cast<std::size_t>(length));
  curl_free(decoded);
  return bytes;
}

}  // namespace sorvik
