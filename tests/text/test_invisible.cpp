#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "text/invisible.h"

namespace {

// The ranges read from ICU when the program is built must say what ICU says,
// for every code point and for values past the last one.
TEST(InvisibleControl, AgreesWithIcuOnEveryCodePoint) {
  int differences = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    const auto category = static_cast<UCharCategory>(u_charType(c));
    const bool icu =
        category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
    if (sorvik::isInvisibleControl(static_cast<char32_t>(c)) != icu && ++differences <= 5)
      ADD_FAILURE() << "U+" << std::hex << c;
  }
  EXPECT_EQ(differences, 0);
  EXPECT_FALSE(sorvik::isInvisibleControl(0x110000));
  EXPECT_FALSE(sorvik::isInvisibleControl(0xFFFFFFFF));
}

}  // namespace
