/*
 * Fetches one address and returns its body as page source. The address is first converted to
 * UTF-8; httpTransfer then runs with a DecodingReceiver as its sink, and finish() is asked for the
 * text only once the transfer has succeeded. Every way out is a PageFetch, whose pageSource is
 * filled only when no failure is set.
 */
#include "page/view_source.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "page/decode.h"
#include "page/fetch_cancel.h"
#include "page/http_get.h"

namespace sorvik {
namespace {

// The address in the UTF-8 that libcurl reads; std::nullopt for an address
// that has no UTF-8 form (a lone surrogate), which counts as refused.
std::optional<std::string> toUtf8(std::u16string_view text) {
  // Three bytes per unit must still fit ICU's 32-bit lengths, so the cast of utf8.size() below
  // cannot overflow.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 3))
    return std::nullopt;
  std::string utf8(text.size() * 3, '\0');  // a UTF-16 unit gives at most three bytes
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), static_cast<std::int32_t>(utf8.size()), &length, text.data(),
              static_cast<std::int32_t>(text.size()), &status);
  // A lone surrogate ends here as an ICU error. A result that fills the buffer exactly, such as
  // one unit giving three bytes, only raises a warning about the missing terminator and passes.
  if (U_FAILURE(status)) return std::nullopt;
  utf8.resize(static_cast<std::size_t>(length));
  return utf8;
}

// Decodes the body as it arrives, so that decoding overlaps the transfer.
class DecodingReceiver final : public BodyReceiver {
 public:
  explicit DecodingReceiver(std::u16string_view CodeType) : m_decoder(CodeType) {}
  void expect(std::size_t bytes) override { m_decoder.reserve(bytes); }
  void receive(std::span<const std::uint8_t> bytes) override { m_decoder.feed(bytes); }
  std::optional<std::u16string> finish() { return m_decoder.finish(); }

 private:
  PageDecoder m_decoder;
};

PageFetch failed(FetchFailure failure, std::string detail) {
  PageFetch fetch;
  fetch.failure = failure;
  fetch.detail = std::move(detail);
  return fetch;
}

}  // namespace

PageFetch fetchPageSource(std::u16string_view URL, std::u16string_view CodeType, const FetchOptions& options,
                          FetchCancel* cancel) {
  const std::optional<std::string> address = toUtf8(URL);
  if (!address) return failed(FetchFailure::InvalidAddress, "the address is not valid UTF-16");
  try {
    DecodingReceiver body(CodeType);
    HttpTransfer transfer = httpTransfer(*address, options, body, cancel);
    PageFetch fetch;
    // Copied before the code is tested, so that a failed fetch still reports its status and byte
    // count.
    fetch.status = transfer.status;
    fetch.bodyBytes = transfer.bodyBytes;
    if (transfer.code != CURLE_OK) {
      fetch.failure = transfer.failure;
      fetch.detail = std::move(transfer.error);
      return fetch;
    }
    std::optional<std::u16string> pageSource = body.finish();
    // No value means a character was cut off at the end; an empty string means there was nothing
    // to decode. The two are separate failures.
    if (!pageSource) {
      fetch.failure = FetchFailure::NotDecodable;
      fetch.detail = "the body ends inside a character";
    } else if (pageSource->empty()) {
      fetch.failure = FetchFailure::EmptyBody;
    } else {
      fetch.pageSource = std::move(*pageSource);
    }
    return fetch;
  } catch (const std::bad_alloc&) {
    return failed(FetchFailure::OutOfMemory, "out of memory for the page source");
  }
}

std::u16string viewSource(std::u16string_view URL, std::u16string_view CodeType,
                          const FetchOptions& options) {
  // A failure leaves pageSource empty, so it needs no test here.
  return fetchPageSource(URL, CodeType, options).pageSource;
}

}  // namespace sorvik
