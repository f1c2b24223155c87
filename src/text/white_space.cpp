#include "text/white_space.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

namespace sorvik {

const WhiteSpace& WhiteSpace::set() {
  static const WhiteSpace blanks;
  return blanks;
}

WhiteSpace::WhiteSpace() {
  UErrorCode status = U_ZERO_ERROR;
  const USet* set = u_getBinaryPropertySet(UCHAR_WHITE_SPACE, &status);
  if (U_FAILURE(status)) return;
  const int32_t count = uset_getRangeCount(set);
  if (count < 0 || static_cast<std::size_t>(count) > m_ranges.size()) return;
  for (int32_t i = 0; i < count; ++i) {
    UChar32 first = 0;
    UChar32 last = 0;
    status = U_ZERO_ERROR;
    uset_getItem(set, i, &first, &last, nullptr, 0, &status);
    if (U_FAILURE(status)) return;
    m_ranges[static_cast<std::size_t>(i)] = {static_cast<char32_t>(first), static_cast<char32_t>(last)};
  }
  m_count = static_cast<std::size_t>(count);
  m_read = true;
}

bool WhiteSpace::askIcu(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace sorvik
