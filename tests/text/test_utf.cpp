#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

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

// ICU's own conversions, which the program's give the same results as.
std::u16string icuFromUtf8(const std::string& text) {
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string icuToUtf8(const std::u16string& text, std::size_t& substitutions) {
  std::string out(text.size() * 3 + 1, '\0');
  int32_t length = 0;
  int32_t substituted = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), 0xFFFD, &substituted, &status);
  out.resize(static_cast<std::size_t>(length));
  substitutions = static_cast<std::size_t>(substituted);
  return out;
}

// Every sequence of up to three bytes that starts with a byte above 0x7F,
// followed by an "x", and four-byte sequences over the bytes where the
// rules change: each part of an ill-formed sequence is counted as ICU counts it.
TEST(Utf8ToUtf16, AgreesWithIcuOnEveryShortSequence) {
  int differences = 0;
  const auto check = [&](const std::string& bytes) {
    if (sorvik::utf8ToUtf16(bytes) != icuFromUtf8(bytes) && ++differences <= 5) {
      std::string hex;
      for (const char byte : bytes) hex += std::to_string(static_cast<unsigned char>(byte)) + " ";
      ADD_FAILURE() << "bytes " << hex;
    }
  };
  for (int a = 0x80; a <= 0xFF; ++a) {
    check(std::string{static_cast<char>(a), 'x'});
    for (int b = 0; b <= 0xFF; ++b) {
      check(std::string{static_cast<char>(a), static_cast<char>(b), 'x'});
      for (int c = 0x70; c <= 0xC2; ++c)
        check(std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), 'x'});
    }
  }
  const std::vector<int> edges = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF4};
  for (int a = 0xF0; a <= 0xF5; ++a)
    for (const int b : edges)
      for (const int c : edges)
        for (const int d : edges)
          check(std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                            static_cast<char>(d), 'x'});
  EXPECT_EQ(differences, 0);
}

// Every UTF-16 unit alone and every pair of units around the surrogates'
// bounds, with the count of lone surrogates replaced.
TEST(Utf16ToUtf8, AgreesWithIcuOnEveryUnitAndPair) {
  int differences = 0;
  const auto check = [&](const std::u16string& units) {
    std::size_t substitutions = 0;
    const std::string expected = icuToUtf8(units, substitutions);
    const sorvik::Utf16ToUtf8 got = sorvik::convertUtf16ToUtf8(units);
    if ((got.text != expected || got.substitutions != substitutions) && ++differences <= 5)
      ADD_FAILURE() << "units " << std::hex << static_cast<unsigned>(units[0]) << " "
                    << (units.size() > 1 ? static_cast<unsigned>(units[1]) : 0u);
  };
  for (unsigned unit = 0; unit <= 0xFFFF; ++unit) check(std::u16string{static_cast<char16_t>(unit), u'x'});
  const std::vector<char16_t> edges = {u'a',   0x7F,   0x80,   0x7FF,  0x800,  0xD7FF, 0xD800,
                                       0xDA00, 0xDBFF, 0xDC00, 0xDE00, 0xDFFF, 0xE000, 0xFFFF};
  for (const char16_t first : edges)
    for (const char16_t second : edges) check(std::u16string{first, second});
  EXPECT_EQ(differences, 0);
}

TEST(IsValidUtf8, AcceptsOnlyWellFormedText) {
  EXPECT_TRUE(sorvik::isValidUtf8("测试 \U0001F3B5 \uFFFD"));
  EXPECT_FALSE(sorvik::isValidUtf8("\xB2\xE2"));      // GBK
  EXPECT_FALSE(sorvik::isValidUtf8("\xE0\x80\x80"));  // overlong
}

}  // namespace
