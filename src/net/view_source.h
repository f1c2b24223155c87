// Page source retrieval: one GET, the body decoded to page source.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/transfer_bounds.h"

namespace sorvik {

class CookieJar;
class FetchCancel;

// What a fetch sends besides the fixed request, and the bounds that keep a
// bad server from holding a parse forever. The defaults are the program's.
struct FetchOptions {
  // Neither may hold CR, LF or NUL: such a fetch is refused.
  std::string userAgent;  // sent as User-Agent when not empty
  // Sent as Cookie ("a=1; b=2") when not empty, to the address's own host,
  // port and scheme only: a redirect elsewhere goes without it.
  std::string cookieHeader;
  // A cookie file's cookies, when not null (it must outlive the fetch):
  // chosen for the address and again for every redirect by their host, path,
  // scheme and expiry (see setCookies in transfer_safety.h).
  const CookieJar* cookies = nullptr;
  // The proxy; std::nullopt for the environment's (see setProxy).
  std::optional<std::string> proxy;
  std::chrono::milliseconds connectTimeout = bounds::kConnect;
  // The transfer is abandoned when fewer than lowSpeedBytesPerSecond arrive
  // per second for lowSpeedTime.
  long lowSpeedBytesPerSecond = bounds::kPageLowSpeedBytesPerSecond;
  std::chrono::seconds lowSpeedTime = bounds::kPageLowSpeedTime;
  std::chrono::milliseconds totalTimeout = bounds::kPageTotal;
  std::size_t maxBodyBytes = bounds::kPageMaxBytes;  // after content decoding
  long maxRedirects = bounds::kMaxRedirects;
  // Decode under the charset the page declares - in its Content-Type
  // header, or else by a byte-order mark or a <meta> element in its first
  // kCharsetPrescanBytes bytes - when that is UTF-8 ("UTF-8" then), and under
  // the CodeType given otherwise. Off, as in the window: CodeType alone.
  bool followDeclaredCharset = false;
};

// Why a fetch gave no page source, as a value that a caller can put into
// words (the window) or test for. The page source is empty exactly when the
// failure is not None.
enum class FetchFailure {
  None,
  EmptyBody,               // the server answered with an empty body
  InvalidAddress,          // malformed, or holding a NUL character or a lone surrogate
  UnsupportedScheme,       // neither http nor https, for the address or a redirect
  HostNotFound,            // the host name does not resolve
  ConnectFailed,           // refused or unreachable
  ConnectTimedOut,         // no connection within connectTimeout
  NoResponse,              // connected, but no answer came (lowSpeedTime without a byte)
  Stalled,                 // the answer began, then stopped coming (lowSpeedTime)
  TimedOut,                // the whole fetch took longer than totalTimeout
  ConnectionBroken,        // the server hung up before the answer was complete
  NotHttp,                 // what the server sent is not an HTTP response
  TooLarge,                // the body grew past maxBodyBytes
  CertificateInvalid,      // the server's certificate does not verify
  SecureConnectionFailed,  // the TLS handshake failed otherwise
  TooManyRedirects,        // more than maxRedirects
  BadContentEncoding,      // a compressed body that does not inflate
  NotDecodable,            // the body ends inside a pair or group
  OutOfMemory,
  Cancelled,  // by FetchCancel
  Other,      // anything else libcurl reports
};

// The whole outcome of one fetch.
struct PageFetch {
  std::u16string pageSource;  // empty on every failure
  FetchFailure failure = FetchFailure::None;
  std::string detail;         // libcurl's own words for a failure (English), for logs
  long status = 0;            // the last response's HTTP status; 0 when none arrived
  std::size_t bodyBytes = 0;  // bytes of body received (after content decoding)
  std::u16string charset;     // the charset name the body was decoded under
  // The address the page came from after redirects (UTF-8, as libcurl
  // requested it); empty when no request was made.
  std::string finalAddress;
};

// Fetches `URL` (exactly as given: not trimmed, completed or encoded; only
// turned into UTF-8 for libcurl) with a GET carrying "Content-Type: text/XML"
// and decodes the body under `CodeType` as it arrives. The response status is
// not looked at: an error page's body is page source like any other. Only
// http and https are fetched, for the address and every redirect; TLS
// certificates and host names are verified; `options` bounds the time, the
// size and the redirects. Waits for the whole response, so run it off the
// GUI thread; `cancel`, when given, abandons it from another thread in any phase
// (see FetchCancel). `decoded`, when given, is called on the fetching thread
// with the page source decoded so far each time more of it is, so that work
// on it can go on while the rest arrives (see WorksUrlScan).
// Keeps nothing from one call to the next and may run on any thread.
using DecodedSoFar = std::function<void(std::u16string_view pageSourceSoFar)>;
PageFetch fetchPageSource(std::u16string_view URL, std::u16string_view CodeType,
                          const FetchOptions& options = {}, FetchCancel* cancel = nullptr,
                          const DecodedSoFar& decoded = {});
// The same for an address in UTF-8, as libcurl reads it; an ill-formed part
// is sent as U+FFFD, as the address's UTF-16 form would have it.
PageFetch fetchPageSource(std::string_view url, std::u16string_view CodeType,
                          const FetchOptions& options = {}, FetchCancel* cancel = nullptr,
                          const DecodedSoFar& decoded = {});

// The page source alone: fetchPageSource's, the empty string for every
// failure (the caller cannot tell a failure from an empty body).
std::u16string viewSource(std::u16string_view URL, std::u16string_view CodeType,
                          const FetchOptions& options = {});

}  // namespace sorvik
