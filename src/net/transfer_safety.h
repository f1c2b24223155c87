// The libcurl options that every transfer of the program sets, the page
// fetch's and the media downloads' alike, kept in one place so that they
// cannot drift apart.
#pragma once

#include <curl/curl.h>

#include <chrono>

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

struct TransferBounds {
  long maxRedirects = 10;
  std::chrono::milliseconds connectTimeout{15'000};
  // Abandoned when fewer than lowSpeedBytesPerSecond arrive per second for
  // lowSpeedTime.
  long lowSpeedBytesPerSecond = 1;
  std::chrono::seconds lowSpeedTime{30};
};

// Sets on `curl`: only http and https, for the address and every redirect
// (which are followed, up to bounds.maxRedirects); TLS certificates and host
// names verified, for the server and for an HTTPS proxy (libcurl's defaults,
// stated so that they stay); no ~/.netrc; no signals (the transfers run on
// threads of their own); a transfer ended during its name lookup does not
// wait for the lookup (CURLOPT_QUICK_EXIT); the connect and low-speed bounds.
void setTransferSafety(CurlOptionSetter& set, const TransferBounds& bounds);

}  // namespace sorvik
