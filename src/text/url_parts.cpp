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

std::string pageKey(std::string_view address) {
  const std::string text(address);
  // A NUL inside would cut libcurl's C string short: such an address is its own.
  if (text.find('\0') != std::string::npos) return text;
  UrlHandle url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return text;
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return text;
  const std::string lowered = asciiLowered(host);
  curl_free(host);
  if (curl_url_set(url.get(), CURLUPART_HOST, lowered.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK)
    return text;
  char* whole = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &whole, CURLU_NO_DEFAULT_PORT) != CURLUE_OK || whole == nullptr)
    return text;
  std::string key(whole);
  curl_free(whole);
  return key;
}

std::optional<std::string> resolvedAddress(std::string_view base, std::string_view reference) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!reference.empty() && blank(reference.front())) reference.remove_prefix(1);
  while (!reference.empty() && blank(reference.back())) reference.remove_suffix(1);
  std::string href;
  href.reserve(reference.size());
  constexpr std::string_view kHex = "0123456789ABCDEF";
  for (const char byte : reference) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    if (c == ' ' || c >= 0x80) {
      href += '%';
      href += kHex[c >> 4];
      href += kHex[c & 0xF];
    } else {
      href += byte;
    }
  }
  if (base.find('\0') != std::string_view::npos) return std::nullopt;
  UrlHandle url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, href.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  const std::optional<std::string> whole = part(url.get(), CURLUPART_URL);
  if (!whole) return std::nullopt;
  return pageKey(*whole);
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
