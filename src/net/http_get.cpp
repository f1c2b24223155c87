#include "net/http_get.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <utility>

#include "net/fetch_cancel.h"
#include "net/transfer_safety.h"

namespace sorvik {
namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// How long one wait for the network lasts at most; libcurl's own time-outs
// end a transfer sooner when they run out, and FetchCancel wakes a wait.
constexpr int kPollMs = 1000;

constexpr long kReceiveBufferBytes = 256 * 1024;

// libcurl's global state, set up once per process (the initialisation of a
// function-local static is thread-safe) and left to the end of the process.
bool libcurlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

HttpTransfer refusal(CURLcode code, FetchFailure failure, std::string error) {
  HttpTransfer result;
  result.code = code;
  result.failure = failure;
  result.error = std::move(error);
  return result;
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

// Between libcurl's write callback and the caller's receiver.
struct BodySink {
  CURL* curl = nullptr;
  BodyReceiver* receiver = nullptr;
  std::size_t bytes = 0;
  std::size_t maxBytes = 0;
  bool overflowed = false;
  bool outOfMemory = false;
  bool announced = false;
};

// Tells the receiver what the response says of its body: its type, and its
// length as a hint.
void announceBody(BodySink& sink) {
  sink.announced = true;
  curl_off_t announced = -1;
  if (curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
      announced < 0)
    announced = 0;
  const char* type = nullptr;
  if (curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || type == nullptr) type = "";
  sink.receiver->expect(std::min(static_cast<std::size_t>(announced), sink.maxBytes), type);
}

// libcurl's write callback. Returning less than it was given aborts the
// transfer (CURLE_WRITE_ERROR): so a body that would grow past the cap is
// abandoned as soon as the first byte too many arrives, decoded or not.
std::size_t passOnBody(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto& sink = *static_cast<BodySink*>(userdata);
  const std::size_t length = size * count;  // size is always 1
  if (length > sink.maxBytes - sink.bytes) {
    sink.overflowed = true;
    return 0;
  }
  try {
    if (!sink.announced) announceBody(sink);
    sink.receiver->receive({reinterpret_cast<const std::uint8_t*>(data), length});
  } catch (const std::bad_alloc&) {
    sink.outOfMemory = true;
    return 0;  // no exception may cross libcurl
  }
  sink.bytes += length;
  return length;
}

// Sets every option of the request; the first option that libcurl refuses
// stops it, so that no request goes out with a weaker setting than these.
CURLcode configure(CURL* curl, const std::string& url, const FetchOptions& options, curl_slist* headers,
                   BodySink& sink, char* errorBuffer) {
  CurlOptionSetter set(curl);
  setTransferSafety(set, TransferBounds{options.maxRedirects, options.connectTimeout,
                                        options.lowSpeedBytesPerSecond, options.lowSpeedTime});
  setCookies(set, options.cookies);
  setProxy(set, options.proxy);
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_ACCEPT_ENCODING, "");  // every encoding this libcurl decodes
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
  // Larger reads than libcurl's 16 KiB: fewer system calls and callbacks for a
  // large page.
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set(CURLOPT_WRITEFUNCTION, &passOnBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  if (!options.userAgent.empty()) set(CURLOPT_USERAGENT, options.userAgent.c_str());
  return set.code();
}

// The calling thread's multi handle, kept for the thread's life: the
// connections and addresses it caches let the thread's next fetch from the
// same server go over the same connection. libcurl does not support sharing
// connections between threads, so each thread keeps its own.
CURLM* threadMulti() {
  thread_local const MultiHandle multi(curl_multi_init(), &curl_multi_cleanup);
  return multi.get();
}

// The calling thread's easy handle, for one transfer after another: what it
// keeps is memory (its receive buffer among it), which a new handle per page
// would take from the allocator and give back each time. Made after the
// thread's multi handle, so that it is cleaned up first; null when libcurl
// cannot make one.
EasyHandle& threadEasy() {
  threadMulti();
  thread_local EasyHandle easy(nullptr, &curl_easy_cleanup);
  if (!easy) easy.reset(curl_easy_init());
  return easy;
}

// Readies the thread's handle for its next transfer when this one is over:
// reset to libcurl's defaults (its options point at this transfer's
// locals), or, after a failed transfer, given up. libcurl 7.88 keeps some
// state of a failure through a reset: after an address it refused as
// malformed, the handle's next redirect failed with CURLE_BAD_FUNCTION_ARGUMENT.
struct HandBack {
  EasyHandle& easy;
  const CURLcode& code;
  ~HandBack() {
    if (code == CURLE_OK) {
      curl_easy_reset(easy.get());
    } else {
      easy.reset();
    }
  }
};

// Runs the transfer on the thread's multi handle, so that a FetchCancel can
// wake the wait for the network; the code of the finished transfer, or
// CURLE_ABORTED_BY_CALLBACK when it was cancelled.
CURLcode perform(CURL* curl, FetchCancel* cancel) {
  CURLM* const multi = threadMulti();
  if (multi == nullptr || curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  if (cancel != nullptr && !cancel->attach(multi)) {
    curl_multi_remove_handle(multi, curl);
    return CURLE_ABORTED_BY_CALLBACK;
  }
  CURLcode code = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      code = CURLE_OUT_OF_MEMORY;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        code = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (cancel != nullptr && cancel->cancelled()) {
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
      code = CURLE_OUT_OF_MEMORY;
      break;
    }
  }
  if (cancel != nullptr) cancel->detach();
  curl_multi_remove_handle(multi, curl);
  return code;
}

}  // namespace

// A time-out is told apart by how far the transfer got: no connection, no
// answer, an answer that stopped coming (libcurl's low-speed check, which it
// reports as "too slow"), or the whole time used up.
FetchFailure transferFailure(CURLcode code, CURL* curl, std::string_view error, std::size_t bodyBytes) {
  switch (code) {
    case CURLE_OK:
      return FetchFailure::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // libcurl reports an answer without a status line as a protocol it
      // does not speak (HTTP/0.9), which is not the address's scheme at fault.
      return error.find("HTTP/0.9") != std::string_view::npos ? FetchFailure::NotHttp
                                                              : FetchFailure::UnsupportedScheme;
    case CURLE_URL_MALFORMAT:
      return FetchFailure::InvalidAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FetchFailure::HostNotFound;
    case CURLE_COULDNT_CONNECT:
      return FetchFailure::ConnectFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return FetchFailure::CertificateInvalid;
    case CURLE_SSL_CONNECT_ERROR:
      return FetchFailure::SecureConnectionFailed;
    case CURLE_TOO_MANY_REDIRECTS:
      return FetchFailure::TooManyRedirects;
    case CURLE_BAD_CONTENT_ENCODING:
      return FetchFailure::BadContentEncoding;
    case CURLE_OUT_OF_MEMORY:
      return FetchFailure::OutOfMemory;
    case CURLE_ABORTED_BY_CALLBACK:
      return FetchFailure::Cancelled;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return FetchFailure::ConnectionBroken;
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
      if (connected == 0) return FetchFailure::ConnectTimedOut;
      if (error.find("too slow") == std::string_view::npos) return FetchFailure::TimedOut;
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      return status == 0 && bodyBytes == 0 ? FetchFailure::NoResponse : FetchFailure::Stalled;
    }
    default:
      return FetchFailure::Other;
  }
}

HttpTransfer httpTransfer(std::string_view url, const FetchOptions& options, BodyReceiver& receiver,
                          FetchCancel* cancel) {
  if (url.find('\0') != std::string_view::npos)
    return refusal(CURLE_URL_MALFORMAT, FetchFailure::InvalidAddress, "the address contains a NUL character");
  if (!fitsInHeaderLine(options.userAgent) || !fitsInHeaderLine(options.cookieHeader))
    return refusal(CURLE_BAD_FUNCTION_ARGUMENT, FetchFailure::Other,
                   "the user agent or cookie header contains CR, LF or NUL");
  if (!libcurlReady())
    return refusal(CURLE_FAILED_INIT, FetchFailure::Other, "libcurl could not be initialised");

  // The cookie goes as a header of our own rather than CURLOPT_COOKIE: libcurl
  // drops a custom Cookie header on a redirect to another host, port or
  // scheme, but would send CURLOPT_COOKIE to wherever a redirect leads.
  HeaderList headers(nullptr, &curl_slist_free_all);
  if (!appendHeader(headers, "Content-Type: text/XML") ||
      (!options.cookieHeader.empty() && !appendHeader(headers, "Cookie: " + options.cookieHeader)))
    return refusal(CURLE_OUT_OF_MEMORY, FetchFailure::OutOfMemory, "out of memory for the request headers");

  // Declared before the handle, which refers to them until it is cleaned up.
  const std::string address(url);
  BodySink sink;
  sink.receiver = &receiver;
  sink.maxBytes = options.maxBodyBytes;
  std::array<char, CURL_ERROR_SIZE> errorText{};

  EasyHandle& easy = threadEasy();
  if (!easy) return refusal(CURLE_FAILED_INIT, FetchFailure::Other, "no libcurl handle");
  CURL* const curl = easy.get();
  sink.curl = curl;

  CURLcode code = configure(curl, address, options, headers.get(), sink, errorText.data());
  if (code == CURLE_OK) code = perform(curl, cancel);
  const HandBack handBack{easy, code};

  HttpTransfer result;
  result.code = code;
  result.bodyBytes = sink.bytes;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  if (char* last = nullptr;
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last != nullptr)
    result.finalUrl = last;
  if (code == CURLE_OK) return result;

  result.failure = transferFailure(code, curl, errorText.data(), sink.bytes);
  if (sink.overflowed) {
    result.failure = FetchFailure::TooLarge;
    result.error = "the body is larger than " + std::to_string(sink.maxBytes) + " bytes";
  } else if (sink.outOfMemory) {
    result.failure = FetchFailure::OutOfMemory;
    result.error = "out of memory for the body";
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    result.error = "cancelled";
  } else {
    result.error = errorText[0] != '\0' ? errorText.data() : curl_easy_strerror(code);
  }
  return result;
}

namespace {

// Keeps the body whole, in memory.
class BodyBuffer final : public BodyReceiver {
 public:
  void expect(std::size_t bytes, std::string_view) override { m_bytes.reserve(bytes); }
  void receive(std::span<const std::uint8_t> bytes) override {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  }
  std::vector<std::uint8_t> take() { return std::move(m_bytes); }

 private:
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace

HttpGetResult httpGet(std::string_view url, const FetchOptions& options, FetchCancel* cancel) {
  BodyBuffer buffer;
  HttpGetResult result{httpTransfer(url, options, buffer, cancel), std::nullopt};
  if (result.code == CURLE_OK) result.body = buffer.take();
  return result;
}

}  // namespace sorvik
