#include "net/view_source.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "net/fetch_cancel.h"
#include "net/http_get.h"
#include "text/declared_charset.h"
#include "text/decode.h"
#include "text/utf.h"

namespace sorvik {
namespace {

// The address in the UTF-8 that libcurl reads; std::nullopt for an address
// that has no UTF-8 form (a lone surrogate), which counts as refused.
std::optional<std::string> toUtf8(std::u16string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 3))
    return std::nullopt;
  Utf16ToUtf8 utf8 = convertUtf16ToUtf8(text);
  if (utf8.substitutions > 0) return std::nullopt;
  return std::move(utf8.text);
}

// Room for a page's text taken on the length its server announced: at most
// this much before the bytes arrive; beyond it the text's room grows with
// what has arrived.
constexpr std::size_t kRoomOnTheServersWord = 1024 * 1024;

// Decodes the body as it arrives, so that decoding overlaps the transfer.
// Following the page's declaration, the charset is known from the
// Content-Type header or else once the first kCharsetPrescanBytes have come
// (or the body has ended sooner); the bytes before that wait in m_head.
class DecodingReceiver final : public BodyReceiver {
 public:
  DecodingReceiver(std::u16string_view CodeType, bool followDeclaration, std::size_t maxBodyBytes,
                   const DecodedSoFar& decoded)
      : m_charset(CodeType), m_maxBodyBytes(maxBodyBytes), m_decoded(decoded) {
    if (!followDeclaration) startDecoding(m_charset);
  }
  void expect(std::size_t bytes, std::string_view contentType) override {
    m_announced = bytes;
    if (m_decoder) {
      m_decoder->reserve(std::min(bytes, kRoomOnTheServersWord));
    } else if (const std::optional<std::string> declared = charsetFromContentType(contentType)) {
      startDecoding(charsetForDeclaration(*declared, m_charset));
    }
  }
  void receive(std::span<const std::uint8_t> bytes) override {
    if (m_decoder) {
      m_decoder->feed(bytes);
      if (m_decoded) m_decoded(m_decoder->text());
      return;
    }
    m_head.insert(m_head.end(), bytes.begin(), bytes.end());
    if (m_head.size() >= kCharsetPrescanBytes) decideFromHead();
  }
  std::optional<std::u16string> finish() {
    if (!m_decoder) decideFromHead();
    return m_decoder->finish();
  }
  // The charset name the body was decoded under.
  const std::u16string& charset() const { return m_charset; }

 private:
  void startDecoding(std::u16string charset) {
    m_charset = std::move(charset);
    m_decoder.emplace(m_charset);
    m_decoder->limit(m_maxBodyBytes);
    m_decoder->reserve(std::min(m_announced, kRoomOnTheServersWord));
  }
  void decideFromHead() {
    const std::optional<std::string> declared = charsetFromPageStart(m_head);
    startDecoding(declared ? charsetForDeclaration(*declared, m_charset) : m_charset);
    m_decoder->feed(m_head);
    std::vector<std::uint8_t>().swap(m_head);
    if (m_decoded) m_decoded(m_decoder->text());
  }

  std::u16string m_charset;
  std::size_t m_maxBodyBytes;
  const DecodedSoFar& m_decoded;
  std::size_t m_announced = 0;
  std::vector<std::uint8_t> m_head;
  std::optional<PageDecoder> m_decoder;
};

PageFetch failed(FetchFailure failure, std::string detail) {
  PageFetch fetch;
  fetch.failure = failure;
  fetch.detail = std::move(detail);
  return fetch;
}

// `address` is well-formed UTF-8.
PageFetch fetchWellFormed(const std::string& address, std::u16string_view CodeType,
                          const FetchOptions& options, FetchCancel* cancel, const DecodedSoFar& decoded) {
  try {
    DecodingReceiver body(CodeType, options.followDeclaredCharset, options.maxBodyBytes, decoded);
    HttpTransfer transfer = httpTransfer(address, options, body, cancel);
    PageFetch fetch;
    fetch.status = transfer.status;
    fetch.bodyBytes = transfer.bodyBytes;
    fetch.finalAddress = std::move(transfer.finalUrl);
    if (transfer.code != CURLE_OK) {
      fetch.failure = transfer.failure;
      fetch.detail = std::move(transfer.error);
      return fetch;
    }
    std::optional<std::u16string> pageSource = body.finish();
    fetch.charset = body.charset();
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

}  // namespace

PageFetch fetchPageSource(std::u16string_view URL, std::u16string_view CodeType, const FetchOptions& options,
                          FetchCancel* cancel, const DecodedSoFar& decoded) {
  const std::optional<std::string> address = toUtf8(URL);
  if (!address) return failed(FetchFailure::InvalidAddress, "the address is not valid UTF-16");
  return fetchWellFormed(*address, CodeType, options, cancel, decoded);
}

PageFetch fetchPageSource(std::string_view url, std::u16string_view CodeType, const FetchOptions& options,
                          FetchCancel* cancel, const DecodedSoFar& decoded) {
  try {
    return fetchWellFormed(wellFormedUtf8(url), CodeType, options, cancel, decoded);
  } catch (const std::bad_alloc&) {
    return failed(FetchFailure::OutOfMemory, "out of memory for the address");
  }
}

std::u16string viewSource(std::u16string_view URL, std::u16string_view CodeType,
                          const FetchOptions& options) {
  return fetchPageSource(URL, CodeType, options).pageSource;
}

}  // namespace sorvik
