#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "text/white_space.h"

namespace {

// The ranges read from ICU's set must say what ICU says, for every code
// point and for values past the last one.
TEST(WhiteSpace, AgreesWithIcuOnEveryCodePoint) {
  int differences = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (sorvik::isWhiteSpace(c) != static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c)))) {
      if (++differences <= 5) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
  EXPECT_EQ(differences, 0);
  EXPECT_FALSE(sorvik::isWhiteSpace(0x110000));
  EXPECT_FALSE(sorvik::isWhiteSpace(0xFFFFFFFF));
}

}  // namespace
