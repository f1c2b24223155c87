/*
 * Converts with ICU in one pass, into a buffer sized for the worst case and then cut to the length
 * ICU reports.
 */
#include "cli/text.h"

#include <unicode/ustring.h>

#include <cstdint>

namespace sorvik::cli {

std::string utf16ToUtf8(std::u16string_view text) {
  // A unit outside a surrogate pair takes at most three bytes, and a pair takes four for its two
  // units, so 3 * size suffices.
  std::string result(text.size() * 3, '\0');
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(result.data(), static_cast<std::int32_t>(result.size()), &length, text.data(),
                     static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
  // An exactly full buffer only yields a not-terminated warning, which U_FAILURE does not count.
  if (U_FAILURE(status)) return {};
  result.resize(static_cast<std::size_t>(length));
  return result;
}

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string result(text.size(), u'\0');  // a byte gives at most one UTF-16 unit
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(result.data(), static_cast<std::int32_t>(result.size()), &length, text.data(),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  result.resize(static_cast<std::size_t>(length));
  return result;
}

}  // namespace sorvik::cli
