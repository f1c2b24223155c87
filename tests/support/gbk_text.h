// Text in GBK, the encoding of the site's play pages, through ICU (link
// ICU::uc). Header-only.
#pragma once

#include <unicode/ucnv.h>

#include <QString>
#include <stdexcept>
#include <string>

namespace sorvik::test {

// `text` in GBK; throws for a character GBK lacks.
inline std::string gbk(const QString& text) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("GBK", &status);
  std::string bytes(static_cast<std::size_t>(text.size()) * 2 + 16, '\0');
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  const int32_t length = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()),
                                         reinterpret_cast<const UChar*>(text.utf16()),
                                         static_cast<int32_t>(text.size()), &status);
  ucnv_close(converter);
  if (U_FAILURE(status)) throw std::runtime_error("not GBK text");
  bytes.resize(static_cast<std::size_t>(length));
  return bytes;
}

}  // namespace sorvik::test
