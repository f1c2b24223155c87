#include "net/transfer_safety.h"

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
