#include "page/http_get.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <utility>

namespace sorvik {
namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

constexpr const char* kAllowedSchemes = "http,https";

// libcurl's global state, set up once per process (the initialisation of a
// function-local static is thread-safe) and left to the end of the process.
bool libcurlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

HttpGetResult failure(CURLcode code, std::string error) {
  return HttpGetResult{std::nullopt, code, std::move(error)};
}

// A value that goes into a header line as it is: CR or LF would start a new
// header, NUL would cut the value short.
bool fitsInHeaderLine(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Appends `line` to `list`; false (the list unchanged) when out of memory.
bool appendHeader(HeaderList& list, const std::string& line) {
  curl_slist* longer = curl_slist_append(list.get(), line.c_str());
  if (longer == nullptr) return false;
  list.release();  // `longer` is the same list, one node longer
  list.reset(longer);
  return true;
}

// The caller-owned buffer that the write callback fills.
struct BodySink {
  CURL* curl = nullptr;
  std::vector<std::uint8_t> bytes;
  std::size_t maxBytes = 0;
  bool overflowed = false;
  bool reserved = false;
};

// Makes room for the whole body at once when the server announced its length
// (as sent, so before content decoding: only a hint), so that a large page is
// not copied again at every doubling of the buffer.
void reserveAnnouncedLength(BodySink& sink) {
  sink.reserved = true;
  curl_off_t announced = -1;
  if (curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
      announced <= 0)
    return;
  sink.bytes.reserve(std::min(static_cast<std::size_t>(announced), sink.maxBytes));
}

// libcurl's write callback. Returning less than it was given aborts the
// transfer (CURLE_WRITE_ERROR): so a body that would grow past the cap is
// abandoned as soon as the first byte too many arrives, decoded or not.
std::size_t appendToBody(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto& sink = *static_cast<BodySink*>(userdata);
  const std::size_t length = size * count;  // size is always 1
  if (length > sink.maxBytes - sink.bytes.size()) {
    sink.overflowed = true;
    return 0;
  }
  try {
    if (!sink.reserved) reserveAnnouncedLength(sink);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    sink.bytes.insert(sink.bytes.end(), bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    return 0;  // no exception may cross libcurl
  }
  return length;
}

// Sets every option of the request; the first option that libcurl refuses
// stops it, so that no request goes out with a weaker setting than these.
CURLcode configure(CURL* curl, const std::string& url, const FetchOptions& options,
                   curl_slist* headers, BodySink& sink, char* errorBuffer) {
  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, kAllowedSchemes);
  set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, options.maxRedirects);
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_ACCEPT_ENCODING, "");  // every encoding this libcurl decodes
  // libcurl's defaults, stated so that they stay: certificates and host names
  // checked, for the server and for an HTTPS proxy; no ~/.netrc.
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  set(CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSecond);
  set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
  set(CURLOPT_WRITEFUNCTION, &appendToBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  if (!options.userAgent.empty()) set(CURLOPT_USERAGENT, options.userAgent.c_str());
  return code;
}

}  // namespace

HttpGetResult httpGet(std::string_view url, const FetchOptions& options) {
  if (url.find('\0') != std::string_view::npos)
    return failure(CURLE_URL_MALFORMAT, "the address contains a NUL character");
  if (!fitsInHeaderLine(options.userAgent) || !fitsInHeaderLine(options.cookieHeader))
    return failure(CURLE_BAD_FUNCTION_ARGUMENT,
                   "the user agent or cookie header contains CR, LF or NUL");
  if (!libcurlReady()) return failure(CURLE_FAILED_INIT, "libcurl could not be initialised");

  // The cookie goes as a header of our own rather than CURLOPT_COOKIE: libcurl
  // drops a custom Cookie header on a redirect to another host, port or
  // scheme, but would send CURLOPT_COOKIE to wherever a redirect leads.
  HeaderList headers(nullptr, &curl_slist_free_all);
  if (!appendHeader(headers, "Content-Type: text/XML") ||
      (!options.cookieHeader.empty() && !appendHeader(headers, "Cookie: " + options.cookieHeader)))
    return failure(CURLE_OUT_OF_MEMORY, "out of memory for the request headers");

  // Declared before the handle, which refers to them until it is cleaned up.
  const std::string address(url);
  BodySink sink;
  sink.maxBytes = options.maxBodyBytes;
  std::array<char, CURL_ERROR_SIZE> errorText{};

  EasyHandle curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return failure(CURLE_FAILED_INIT, "no libcurl handle");
  sink.curl = curl.get();

  CURLcode code = configure(curl.get(), address, options, headers.get(), sink, errorText.data());
  if (code == CURLE_OK) code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    if (sink.overflowed)
      return failure(code, "the body is larger than " + std::to_string(sink.maxBytes) + " bytes");
    return failure(code, errorText[0] != '\0' ? errorText.data() : curl_easy_strerror(code));
  }
  return HttpGetResult{std::move(sink.bytes), CURLE_OK, {}};
}

}  // namespace sorvik
