// The libcurl options that every transfer of the program sets, the page
// fetch's and the media downloads' alike, kept in one place so that they
// cannot drift apart.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

#include "net/transfer_bounds.h"

namespace sorvik {

// Sets options on one handle in turn until libcurl refuses one: the first
// refusal stops it and is kept, so that no transfer goes out with a weaker
// setting than the ones asked for.
class CurlOptionSetter {
 public:
  explicit CurlOptionSetter(CURL* curl) : m_curl(curl) {}
  template <typename Value>
  void operator()(CURLoption option, Value value) {
    if (m_code == CURLE_OK) m_code = curl_easy_setopt(m_curl, option, value);
  }
  CURLcode code() const { return m_code; }

 private:
  CURL* m_curl;
  CURLcode m_code = CURLE_OK;
};

class CookieJar;

struct TransferBounds {
  long maxRedirects = bounds::kMaxRedirects;
  std::chrono::milliseconds connectTimeout = bounds::kConnect;
  // Abandoned when fewer than lowSpeedBytesPerSecond arrive per second for
  // lowSpeedTime (libcurl's low-speed check); 0 turns the check off.
  long lowSpeedBytesPerSecond = bounds::kPageLowSpeedBytesPerSecond;
  std::chrono::seconds lowSpeedTime = bounds::kPageLowSpeedTime;
};

// Sets on `curl`: only http and https, for the address and every redirect
// (which are followed, up to bounds.maxRedirects); TLS certificates and host
// names verified, for the server and for an HTTPS proxy (libcurl's defaults,
// stated so that they stay); no ~/.netrc; no signals (the transfers run on
// threads of their own); a transfer ended during its name lookup does not
// wait for the lookup (CURLOPT_QUICK_EXIT); the connect and low-speed bounds.
void setTransferSafety(CurlOptionSetter& set, const TransferBounds& bounds);

// Hands the cookies of `jar` (none when null) to libcurl's cookie engine,
// which chooses them for every request of the transfer, each redirect hop
// included, by host, path, scheme (secure) and expiry. The cookies the handle
// kept from an earlier transfer go first: its file's and those a server set,
// which libcurl keeps through curl_easy_reset. A cookie that a server sets
// during the transfer is sent by libcurl, by the same rules, on the later
// hops of that transfer only. With no jar nothing is sent and a server's
// cookies are not kept at all (the engine stays off).
void setCookies(CurlOptionSetter& set, const CookieJar* jar);

// The proxy of a transfer. Without one (std::nullopt) libcurl reads the
// environment: http_proxy for http addresses, https_proxy for https ones,
// all_proxy for both, and no_proxy for the hosts that go direct (their upper
// case forms too, except HTTP_PROXY). With one, every request of the
// transfer goes through it, no_proxy or not; "" goes direct. The address may
// be http://, https://, socks5:// or socks5h:// (the name resolved by the
// proxy), with a user name and password in it.
void setProxy(CurlOptionSetter& set, const std::optional<std::string>& proxy);

}  // namespace sorvik
