// The HTTP layer of page source retrieval: one GET over libcurl, its body
// handed over as it arrives. Decoding the body into page source is not its job.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/view_source.h"

namespace sorvik {

class FetchCancel;

// Where a transfer's body goes, chunk by chunk, on the fetching thread.
class BodyReceiver {
 public:
  virtual ~BodyReceiver() = default;
  // The response's Content-Type ("" without one) and the body's length that
  // the server announced (as sent, so before content decoding: only a hint;
  // 0 when it announced none). Called at most once, before the first chunk.
  virtual void expect(std::size_t bytes, std::string_view contentType) = 0;
  // The next bytes of the body. May throw std::bad_alloc, which abandons the
  // transfer as FetchFailure::OutOfMemory.
  virtual void receive(std::span<const std::uint8_t> bytes) = 0;
};

// How a transfer ended.
struct HttpTransfer {
  // CURLE_OK on success, otherwise libcurl's code, or CURLE_URL_MALFORMAT /
  // CURLE_BAD_FUNCTION_ARGUMENT / CURLE_WRITE_ERROR / CURLE_ABORTED_BY_CALLBACK
  // for the refusals and ends of our own (see httpTransfer).
  CURLcode code = CURLE_OK;
  FetchFailure failure = FetchFailure::None;  // never EmptyBody or NotDecodable here
  std::string error;                          // the reason in words (libcurl's error buffer, or ours)
  long status = 0;                            // the last response's HTTP status, 0 when none arrived
  std::size_t bodyBytes = 0;
  std::string finalUrl;  // the address of the last request, after redirects; empty when none was made
};

// Sends one GET for `url` (UTF-8, handed to libcurl as it is: libcurl may
// refuse it, and it guesses http for an address without a scheme) with the
// header "Content-Type: text/XML" and no body, and hands the body to
// `receiver` until the response is complete. The status is not looked at.
// Only http and https are allowed, for the address and for every redirect;
// redirects are followed up to options.maxRedirects; TLS certificates and
// host names are verified. Refused without a request: an address containing
// a NUL character (libcurl would read it cut short, as another address), and
// a user agent or cookie header containing CR, LF or NUL (it would split the
// request's headers). The cookie header is sent only to the address's own
// host, port and scheme, not after a redirect elsewhere; options.cookies are
// chosen by libcurl for each request, every redirect included. `cancel` ends the
// transfer from another thread, in any phase, a name lookup included, as
// soon as the fetching thread wakes (see FetchCancel). Thread-safe; each
// thread keeps its connections open for its next call to the same server,
// and its libcurl handle, reset between calls; nothing else is kept.
HttpTransfer httpTransfer(std::string_view url, const FetchOptions& options, BodyReceiver& receiver,
                          FetchCancel* cancel = nullptr);

// What libcurl's `code` for a finished transfer on `curl` means, for those
// that run transfers of their own (the media downloads of sorvik-get): a
// time-out is told apart by how far the transfer got, with libcurl's
// `error` text. `bodyBytes` is the body received.
FetchFailure transferFailure(CURLcode code, CURL* curl, std::string_view error, std::size_t bodyBytes);

// What one GET brought back, the body whole; for tests and benchmarks.
struct HttpGetResult : HttpTransfer {
  // The body after content decoding (gzip, deflate, br, zstd); std::nullopt
  // when the request failed. A response of any status has a body, an error
  // page's included; it may be empty.
  std::optional<std::vector<std::uint8_t>> body;
};

// httpTransfer into memory.
HttpGetResult httpGet(std::string_view url, const FetchOptions& options = {}, FetchCancel* cancel = nullptr);

}  // namespace sorvik
