#include "page/view_source.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "page/decode.h"
#include "page/fetch_cancel.h"
#include "page/http_get.h"

namespace sorvik {
namespace {

// The address in the UTF-8 that libcurl reads; std::nullopt for an address
// that has no UTF-8 form (a lone surrogate), which counts as refused.
std::optional<std::string> toUtf8(std::u16string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 3))
    return std::nullopt;
  std::string utf8(text.size() * 3, '\0');  // a UTF-16 unit gives at most three bytes
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), static_cast<std::int32_t>(utf8.size()), &length, text.data(),
              static_cast<std::int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  utf8.resize(static_cast<std::size_t>(length));
  return utf8;
}

// Collects the body for decoding.
class BodyCollector final : public BodyReceiver {
 public:
  void expect(std::size_t bytes) override { m_bytes.reserve(bytes); }
  void receive(std::span<const std::uint8_t> bytes) override {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  }
  std::optional<std::u16string> finish(std::u16string_view CodeType) {
    return Bytes_to_Unicode(m_bytes, CodeType);
  }

 private:
  std::vector<std::uint8_t> m_bytes;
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
    BodyCollector body;
    HttpTransfer transfer = httpTransfer(*address, options, body, cancel);
    PageFetch fetch;
    fetch.status = transfer.status;
    fetch.bodyBytes = transfer.bodyBytes;
    if (transfer.code != CURLE_OK) {
      fetch.failure = transfer.failure;
      fetch.detail = std::move(transfer.error);
      return fetch;
    }
    std::optional<std::u16string> pageSource = body.finish(CodeType);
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
  return fetchPageSource(URL, CodeType, options).pageSource;
}

}  // namespace sorvik
