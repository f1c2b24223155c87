#include "page/view_source.h"

#include "page/decode.h"
#include "page/http_get.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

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

}  // namespace

std::u16string viewSource(std::u16string_view URL, std::u16string_view CodeType,
                          const FetchOptions& options) {
  const std::optional<std::string> address = toUtf8(URL);
  if (!address) return {};
  const HttpGetResult response = httpGet(*address, options);
  if (!response.body) return {};
  return Bytes_to_Unicode(*response.body, CodeType).value_or(std::u16string());
}

}  // namespace sorvik
