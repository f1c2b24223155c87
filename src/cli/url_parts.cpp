#include "cli/url_parts.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace sorvik::cli {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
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
  return UrlParts{lowered(*scheme), lowered(*host), path && !path->empty() ? *path : "/"};
}

std::string lastPathSegment(std::string_view url) {
  const auto parts = urlParts(url);
  if (!parts) return {};
  return parts->path.substr(parts->path.rfind('/') + 1);
}

std::string percentDecoded(std::string_view text) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

}  // namespace sorvik::cli
