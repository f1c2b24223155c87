// The HTTP layer of page source retrieval: one synchronous GET over libcurl,
// giving the raw body. Decoding the body into page source is not its job.
#pragma once

#include "page/view_source.h"

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik {

// What one GET brought back.
struct HttpGetResult {
  // The body as received, after content decoding (gzip, deflate, br, zstd);
  // std::nullopt when the request failed. A response of any status has a body,
  // an error page's included; it may be empty.
  std::optional<std::vector<std::uint8_t>> body;
  // Why there is no body: CURLE_OK on success, otherwise libcurl's code, or
  // CURLE_URL_MALFORMAT / CURLE_BAD_FUNCTION_ARGUMENT / CURLE_WRITE_ERROR for
  // the refusals of our own (see httpGet).
  CURLcode code = CURLE_OK;
  // The reason in words (libcurl's error buffer, or ours), empty on success.
  // For tests and benchmarks: the program shows and logs nothing.
  std::string error;
};

// Sends one GET for `url` (UTF-8, handed to libcurl as it is: libcurl may
// refuse it, and it guesses http for an address without a scheme) with the
// header "Content-Type: text/XML" and no body, and waits for the whole
// response. The status is not looked at. Only http and https are allowed, for
// the address and for every redirect; redirects are followed up to
// options.maxRedirects; TLS certificates and host names are verified.
// Refused without a request: an address containing a NUL character (libcurl
// would read it cut short, as another address), and a user agent or cookie
// header containing CR, LF or NUL (it would split the request's headers).
// The cookie header is sent only to the address's own host, port and scheme,
// not after a redirect elsewhere. Thread-safe; nothing is kept between calls.
HttpGetResult httpGet(std::string_view url, const FetchOptions& options = {});

}  // namespace sorvik
