#include "text/cp936_table.h"

#include <unicode/ucnv.h>

namespace sorvik {
namespace {

// The code page's pairs: first byte 0x81 to 0xFE, second byte 0x40 to 0xFE
// except 0x7F. Outside these ranges a pair stays U+FFFD without asking ICU
// (ICU reads such bytes as two characters or as an error anyway).
bool isCp936Pair(int first, int second) {
  return first >= 0x81 && first <= 0xFE && second >= 0x40 && second <= 0xFE && second != 0x7F;
}

Cp936PairTable buildCp936PairTable() {
  Cp936PairTable table;
  table.fill(u'\uFFFD');

  // ICU's windows-936-2000 is the Windows code page 936 table; glibc's GBK
  // lacks some two thousand of its pairs. The converter comes with ICU's
  // built-in data, so it always opens; if it ever did not, every pair would
  // stay U+FFFD and plain ASCII would still decode.
  UErrorCode status = U_ZERO_ERROR;
  icu::LocalUConverterPointer converter(ucnv_open("windows-936-2000", &status));
  if (U_FAILURE(status)) return table;
  // An unmapped pair is an error rather than a substitute character.
  ucnv_setToUCallBack(converter.getAlias(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return table;

  for (int first = 0x80; first <= 0xFF; ++first) {
    for (int second = 0x00; second <= 0xFF; ++second) {
      if (!isCp936Pair(first, second)) continue;
      const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
      UChar units[4];
      status = U_ZERO_ERROR;
      ucnv_reset(converter.getAlias());
      const int32_t count = ucnv_toUChars(converter.getAlias(), units, 4, pair, 2, &status);
      if (U_SUCCESS(status) && count == 1) {
        table[cp936PairIndex(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second))] = units[0];
      }
    }
  }
  return table;
}

}  // namespace

const Cp936PairTable& cp936PairTable() {
  static const Cp936PairTable table = buildCp936PairTable();
  return table;
}

}  // namespace sorvik
