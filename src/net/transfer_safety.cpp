#include "net/transfer_safety.h"

#include "net/cookie_jar.h"

namespace sorvik {

void setTransferSafety(CurlOptionSetter& set, const TransferBounds& bounds) {
  constexpr const char* kAllowedSchemes = "http,https";
  set(CURLOPT_NOSIGNAL, 1L);
  // A transfer removed while its name lookup runs leaves the resolver thread
  // to finish on its own instead of waiting for it, which a stalled lookup
  // could make last as long as the system's resolver time-out.
  set(CURLOPT_QUICK_EXIT, 1L);
  set(CURLOPT_PROTOCOLS_STR, kAllowedSchemes);
  set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, bounds.maxRedirects);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(bounds.connectTimeout.count()));
  set(CURLOPT_LOW_SPEED_LIMIT, bounds.lowSpeedBytesPerSecond);
  set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(bounds.lowSpeedTime.count()));
}

}  // namespace sorvik

namespace sorvik {

void setCookies(CurlOptionSetter& set, const CookieJar* jar) {
  set(CURLOPT_COOKIELIST, "ALL");
  if (jar == nullptr) return;
  // Each line turns the engine on and adds one cookie (libcurl copies it).
  for (const std::string& line : jar->curlLines()) set(CURLOPT_COOKIELIST, line.c_str());
}

void setProxy(CurlOptionSetter& set, const std::optional<std::string>& proxy) {
  if (!proxy) return;
  set(CURLOPT_PROXY, proxy->c_str());
  // An empty list: no host bypasses the proxy asked for, whatever no_proxy says.
  set(CURLOPT_NOPROXY, "");
}

}  // namespace sorvik
