#include <gtest/gtest.h>

#include <string>

#include "text/utf.h"

namespace {

// A row: the same text in UTF-16 and UTF-8 where the conversion is lossless,
// or what an ill-formed input turns into.
struct Utf16Case {
  const char* name;
  std::u16string utf16;
  std::string utf8;
};

class Utf16ToUtf8 : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8, Converts) {
  EXPECT_EQ(sorvik::utf16ToUtf8(GetParam().utf16), GetParam().utf8) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16ToUtf8,
    testing::Values(
        Utf16Case{"ASCII, Chinese and a character beyond U+FFFF", u"a中\U0001F3B5", "a中\U0001F3B5"},
        Utf16Case{"a lone high surrogate", std::u16string(u"a") + char16_t(0xD83C) + u"b", "a\uFFFDb"},
        Utf16Case{"a lone low surrogate at the end", std::u16string(u"a") + char16_t(0xDFB5), "a\uFFFD"},
        Utf16Case{"empty", u"", ""}));

class Utf8ToUtf16 : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf8ToUtf16, Converts) {
  EXPECT_EQ(sorvik::utf8ToUtf16(GetParam().utf8), GetParam().utf16) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16,
    testing::Values(Utf16Case{"ASCII, Chinese and a character beyond U+FFFF", u"a中\U0001F3B5",
                              "a中\U0001F3B5"},
                    Utf16Case{"a truncated sequence at the end", u"a\uFFFD", "a\xF0\x9F\x8E"},
                    Utf16Case{"a byte that never starts a character", u"\uFFFDz", "\xF8z"},
                    Utf16Case{"above U+10FFFF", u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF4\x90\x80\x80"}));

// The same replacement as the round trip through UTF-16, and the text itself
// when nothing needs replacing.
TEST_P(Utf8ToUtf16, WellFormedUtf8IsTheRoundTrip) {
  const std::string& given = GetParam().utf8;
  EXPECT_EQ(sorvik::wellFormedUtf8(given), sorvik::utf16ToUtf8(sorvik::utf8ToUtf16(given)))
      << GetParam().name;
}

TEST(IsValidUtf8, AcceptsOnlyWellFormedText) {
  EXPECT_TRUE(sorvik::isValidUtf8("测试 \U0001F3B5 \uFFFD"));
  EXPECT_FALSE(sorvik::isValidUtf8("\xB2\xE2"));      // GBK
  EXPECT_FALSE(sorvik::isValidUtf8("\xE0\x80\x80"));  // overlong
}

}  // namespace
