#include "extract/media_address.h"

#include <curl/curl.h>

#include <memory>

#include "text/utf.h"

namespace sorvik {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

MediaAddress refused(MediaAddressFault fault) { return {std::string(), fault}; }

// Whether `text` is well-formed UTF-8 without a control character.
bool wellFormedWithoutControls(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character read = readUtf8(text, at);
    if (!read.wellFormed || read.character < 0x20 || (read.character >= 0x7F && read.character <= 0x9F))
      return false;
    at += read.length;
  }
  return true;
}

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k] >= 'A' && text[k] <= 'Z' ? static_cast<char>(text[k] + 32) : text[k];
    if (c != lower[k]) return false;
  }
  return true;
}

// Appends `text` with the bytes that `escaped` names, blanks and every byte
// beyond ASCII percent-encoded.
void appendEncoded(std::string& out, std::string_view text, std::string_view escaped) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte == ' ' || escaped.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
}

// Whether libcurl reads `url` as an address with a host (and a port it can
// use), as it will when the download starts.
bool libcurlTakes(const std::string& url) {
  UrlHandle handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return false;
  const bool named = host[0] != '\0';
  curl_free(host);
  return named;
}

}  // namespace

MediaAddress checkMediaAddress(std::string_view address) {
  if (!wellFormedWithoutControls(address)) return refused(MediaAddressFault::ControlCharacter);
  while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
  while (!address.empty() && address.back() == ' ') address.remove_suffix(1);
  if (address.empty()) return refused(MediaAddressFault::Empty);

  // "http://" or "https://", then an authority: "http:x" and "http:/x" are
  // relative to the page in a browser, and "http:///x" has no host.
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return refused(MediaAddressFault::NotAbsoluteHttp);
  const std::string_view scheme = address.substr(0, colon);
  if (!equalsIgnoringAsciiCase(scheme, "http") && !equalsIgnoringAsciiCase(scheme, "https"))
    return refused(MediaAddressFault::NotAbsoluteHttp);
  std::string_view rest = address.substr(colon + 1);
  if (!rest.starts_with("//") || rest.substr(2, 1) == "/") return refused(MediaAddressFault::NotAbsoluteHttp);

  // The authority ends at the first '/', '?' or '#'; the query at the first
  // '#'. A blank or a character beyond ASCII in the host is left to libcurl,
  // which refuses the one and looks the other up in its IDNA form.
  const std::size_t authorityEnd = rest.find_first_of("/?#", 2);
  std::string url(scheme.size() == 4 ? "http:" : "https:");
  url += rest.substr(0, authorityEnd);
  if (authorityEnd != std::string_view::npos) {
    rest.remove_prefix(authorityEnd);
    const std::size_t fragment = rest.find('#');
    const std::string_view beforeFragment = rest.substr(0, fragment);
    const std::size_t query = beforeFragment.find('?');
    appendEncoded(url, beforeFragment.substr(0, query), "\"<>`{}");
    if (query != std::string_view::npos) {
      url += '?';
      appendEncoded(url, beforeFragment.substr(query + 1), "\"<>'");
    }
    if (fragment != std::string_view::npos) {
      url += '#';
      appendEncoded(url, rest.substr(fragment + 1), "\"<>`");
    }
  }
  if (!libcurlTakes(url)) return refused(MediaAddressFault::NotAbsoluteHttp);
  return {std::move(url), MediaAddressFault::None};
}

std::string_view mediaAddressFaultText(MediaAddressFault fault) {
  switch (fault) {
    case MediaAddressFault::None:
      return "";
    case MediaAddressFault::Empty:
      return "网页中没有找到媒体地址";
    case MediaAddressFault::ControlCharacter:
      return "媒体地址含有控制字符";
    case MediaAddressFault::NotAbsoluteHttp:
      break;
  }
  return "媒体地址不是 http 或 https 的绝对地址";
}

}  // namespace sorvik
