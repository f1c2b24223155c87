/*
 * Converts page text from UTF-8 to GBK through two ICU converters that stop at the first bad
 * character. One status runs through opening and converting, so a failure at either step ends in
 * the same exception.
 */
#include "gbk.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <stdexcept>

namespace sorvik::sample {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU calls do nothing once status holds a failure, so the caller can open two converters in a row
// and check once. The stop callbacks replace ICU's default, which would put in a substitute
// character and report success.
Converter openStrict(const char* name, UErrorCode& status) {
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return converter;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return converter;
}

}  // namespace

std::string utf8ToGbk(std::string_view utf8) {
  if (utf8.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  Converter fromUtf8 = openStrict("UTF-8", status);
  Converter toGbk = openStrict("GBK", status);
  // GBK takes one byte for ASCII and two for a Chinese character, which UTF-8
  // writes in three: the result is never longer than the input.
  std::string gbk(utf8.size() + 1, '\0');
  char* target = gbk.data();
  const char* source = utf8.data();
  if (U_SUCCESS(status)) {
    // Null pivot arguments make ICU use a buffer of its own, which requires the whole text in one
    // call with flush (the last true) set.
    ucnv_convertEx(toGbk.get(), fromUtf8.get(), &target, gbk.data() + gbk.size(), &source,
                   utf8.data() + utf8.size(), nullptr, nullptr, nullptr, nullptr, true, true, &status);
  }
  if (U_FAILURE(status)) {
    throw std::runtime_error("cannot convert page text to GBK near byte " +
                             std::to_string(source - utf8.data()) + ": " + u_errorName(status));
  }
  // ICU has moved target past the last byte written. "中" has three bytes, gets a buffer of four
  // and keeps two.
  gbk.resize(static_cast<std::size_t>(target - gbk.data()));
  return gbk;
}

}  // namespace sorvik::sample
