// Page source retrieval: one synchronous GET, the body decoded to page source.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace sorvik {

// What a fetch sends besides the fixed request, and the bounds that keep a
// bad server from holding the window forever. The defaults are the program's.
struct FetchOptions {
  // Neither may hold CR, LF or NUL: such a fetch is refused.
  std::string userAgent;     // sent as User-Agent when not empty
  // Sent as Cookie ("a=1; b=2") when not empty, to the address's own host,
  // port and scheme only: a redirect elsewhere goes without it.
  std::string cookieHeader;
  std::chrono::milliseconds connectTimeout{15'000};
  // The transfer is abandoned when fewer than lowSpeedBytesPerSecond arrive
  // per second for lowSpeedTime.
  long lowSpeedBytesPerSecond = 1;
  std::chrono::seconds lowSpeedTime{30};
  std::chrono::milliseconds totalTimeout{120'000};
  std::size_t maxBodyBytes = 64u * 1024 * 1024;  // after content decoding
  long maxRedirects = 10;
};

// Fetches `URL` (exactly as given: not trimmed, completed or encoded; only
// turned into UTF-8 for libcurl) with a GET carrying "Content-Type: text/XML"
// and decodes the body under `CodeType`. The response status is not looked
// at: an error page's body is page source like any other. Every failure gives
// the empty string: an address that libcurl refuses (blanks in it, for one),
// that holds a NUL character or a lone surrogate, or whose scheme, or a
// redirect's, is not http or https; an unreachable host, a certificate that
// does not verify, too many redirects, a broken transfer or one past the
// bounds of `options`; a body that does not decode. Synchronous; keeps
// nothing from one call to the next and may be called from any thread.
std::u16string viewSource(std::u16string_view URL, std::u16string_view CodeType,
                          const FetchOptions& options = {});

}  // namespace sorvik
