// Response decoding: boundary rows for both modes, the two exhaustive checks
// of the fast paths (every UTF-8 mode group against the bit-string
// definition, every pair against ICU's code page 936 converter), and one
// whole page in GBK and in UTF-8.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "page/bits.h"
#include "page/decode.h"

namespace sorvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Hex dump of UTF-16 text for readable failure messages.
std::string hex(const std::u16string& text) {
  std::string out;
  char unit[8];
  for (char16_t c : text) {
    std::snprintf(unit, sizeof unit, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

std::string describe(const std::optional<std::u16string>& result) {
  if (!result) return "failure";
  std::string text = "[";  // built in steps: g++ 12 -O3 misreads "[" + s + "]" (-Wrestrict)
  text += hex(*result);
  text += ']';
  return text;
}

std::optional<std::u16string> decode(const Bytes& bytes, std::u16string_view codeType) {
  return Bytes_to_Unicode(bytes, codeType);
}

// ---- Bit strings -------------------------------------------------------------

TEST(BitStrings, DigitsMostSignificantFirstWithoutLeadingZeros) {
  const struct {
    std::int32_t number;
    std::string bits;
  } rows[] = {
      {0, ""}, {-1, ""}, {-32768, ""}, {1, "1"}, {2, "10"}, {0x41, "1000001"}, {0xE4, "11100100"},
      {0xFF, "11111111"}, {0xFFFF, "1111111111111111"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Dec_to_Bin(row.number), row.bits) << row.number;
    EXPECT_EQ(Bin_to_Dec(row.bits), row.number < 0 ? 0 : row.number) << row.bits;
  }
  EXPECT_EQ(Bin_to_Dec("000101"), 5);  // leading zeros are only digits of value 0
}

// ---- The three-byte group by its definition ----------------------------------

TEST(Utf8Group, BitStringDefinitionGivesTheWorkedValues) {
  const struct {
    std::int16_t by1, by2, by3;
    char16_t code;
  } rows[] = {
      // Three bytes of 0x80 or more: the value of a three-byte sequence.
      {0xE4, 0xB8, 0xAD, u'\u4E2D'},
      {0xE4, 0xBD, 0xA0, u'\u4F60'},
      {0xEF, 0xBF, 0xBF, u'\uFFFF'},
      {0x80, 0x80, 0x80, u'\u0000'},
      // A follow byte below 0x80 has a shorter bit string and shifts the picks.
      {0xE4, 0xB8, 0x41, u'\u2701'},
      {0xE4, 0x41, 0xB8, u'\u2078'},
      {0xC3, 0xA9, 0x41, u'\u1D21'},
      {0xC2, 0xB7, 0x20, u'\u0B70'},
      {0xE2, 0x80, 0x0A, u'\u0202'},
      {0xE4, 0x00, 0x00, u'\u0004'},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(UTF8_to_Unicode(row.by1, row.by2, row.by3), std::u16string(1, row.code))
        << std::hex << row.by1 << ' ' << row.by2 << ' ' << row.by3;
  }
}

// ---- The decoder at its boundaries ---------------------------------------------

struct Row {
  const char* what;
  Bytes bytes;
  std::u16string codeType;
  std::optional<std::u16string> expected;  // std::nullopt: the decoding fails
};

void checkRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    const auto result = decode(row.bytes, row.codeType);
    EXPECT_EQ(result, row.expected)
        << row.what << ": got " << describe(result) << ", expected " << describe(row.expected);
  }
}

TEST(BytesToUnicode, EitherMode) {
  for (const std::u16string codeType : {u"GB2312", u"UTF-8"}) {
    checkRows({
        {"empty body", {}, codeType, u""},
        {"ASCII, one character per byte", {'a', '<', '/', '>', 0x7F}, codeType, u"a</>\x7F"},
        {"zero byte", {'a', 0x00, 'b'}, codeType, std::u16string(u"a\0b", 3)},
    });
  }
}

TEST(BytesToUnicode, OnlyUtf8AndUtf8WithHyphenSelectUtf8Mode) {
  // D6 D0 C4 E3 is two pairs (中你) but a group and a truncated group.
  const Bytes bytes = {0xD6, 0xD0, 0xC4, 0xE3};
  for (const char16_t* name : {u"GB2312", u"Unicode", u"", u"utf-8", u"Utf-8", u"utf8", u"UTF8 ",
                               u" UTF-8", u"UTF_8", u"UTF-16"}) {
    EXPECT_EQ(decode(bytes, name), std::u16string(u"中你")) << hex(name);
  }
  for (const char16_t* name : {u"UTF8", u"UTF-8"}) {
    EXPECT_EQ(decode(bytes, name), std::nullopt) << hex(name);
  }
}

TEST(BytesToUnicode, DoubleByteMode) {
  checkRows({
      {"GB2312 pair", {0xD6, 0xD0}, u"GB2312", u"中"},
      {"GB2312 pair between ASCII", {'<', 0xC4, 0xE3, '>'}, u"GB2312", u"<你>"},
      {"GBK pair with an ASCII-range second byte", {0xD6, 0x41}, u"GB2312", u"\u8AE5"},
      {"first and last pair of the code page", {0x81, 0x40, 0xFE, 0xFE}, u"GB2312", u"\u4E02\uE4C5"},
      {"lead 0x80", {0x80, 0xA1}, u"GB2312", u"\uFFFD"},
      {"lead 0xFF", {0xFF, 0xA1}, u"GB2312", u"\uFFFD"},
      {"second byte below 0x40 is consumed", {0x81, 0x30, 'x'}, u"GB2312", u"\uFFFDx"},
      {"second byte 0x00 is consumed", {0xB0, 0x00}, u"GB2312", u"\uFFFD"},
      {"second byte 0x7F", {0xB0, 0x7F}, u"GB2312", u"\uFFFD"},
      {"second byte 0xFF", {0xB0, 0xFF}, u"GB2312", u"\uFFFD"},
      {"a lead byte as second byte", {0xB0, 0xB0, 0xB0, 0xA1}, u"GB2312", u"\u978D\u554A"},
      {"lead byte alone", {0xD6}, u"GB2312", std::nullopt},
      {"truncated tail after a pair", {0xD6, 0xD0, 0xD6}, u"GB2312", std::nullopt},
      {"truncated tail after ASCII", {'a', 'b', 0xD6}, u"Unicode", std::nullopt},
  });
}

TEST(BytesToUnicode, Utf8Mode) {
  checkRows({
      {"three-byte sequence", {0xE4, 0xB8, 0xAD}, u"UTF-8", u"中"},
      {"sequence between ASCII", {'<', 0xE4, 0xBD, 0xA0, '>'}, u"UTF8", u"<你>"},
      {"largest value", {0xEF, 0xBF, 0xBF}, u"UTF-8", u"\uFFFF"},
      {"continuation bytes only", {0x80, 0x80, 0x80}, u"UTF-8", std::u16string(1, u'\0')},
      {"follow byte below 0x80 gives no letter", {0xE4, 0xB8, 0x41}, u"UTF-8", u"\u2701"},
      {"two-byte form takes the next byte", {0xC3, 0xA9, 0x41, 'b'}, u"UTF-8", u"\u1D21b"},
      {"zero follow bytes", {0xE4, 0x00, 0x00}, u"UTF-8", u"\u0004"},
      {"four-byte lead read as a group", {0xF0, 0x9F, 0x98, 0x80}, u"UTF-8", std::nullopt},
      {"lead byte alone", {0xE4}, u"UTF-8", std::nullopt},
      {"one follow byte missing", {0xE4, 0xB8}, u"UTF-8", std::nullopt},
      {"truncated tail after a group", {0xE4, 0xB8, 0xAD, 0xE4, 0xB8}, u"UTF-8", std::nullopt},
  });
}

// The decoder copies plain ASCII a word at a time; a pair or group must be
// found at every byte offset of such a run, and a lead byte at the very end
// must still fail.
TEST(BytesToUnicode, LeadByteAtEveryOffsetOfAnAsciiRun) {
  const struct {
    std::u16string codeType;
    Bytes character;
    std::u16string text;
  } modes[] = {{u"GB2312", {0xD6, 0xD0}, u"中"}, {u"UTF-8", {0xE4, 0xB8, 0xAD}, u"中"}};
  for (const auto& mode : modes) {
    for (std::size_t before = 0; before <= 40; ++before) {
      Bytes bytes(before, 'a');
      bytes.insert(bytes.end(), mode.character.begin(), mode.character.end());
      bytes.insert(bytes.end(), 40 - before, 'b');
      const std::u16string expected =
          std::u16string(before, u'a') + mode.text + std::u16string(40 - before, u'b');
      EXPECT_EQ(decode(bytes, mode.codeType), expected) << hex(mode.codeType) << " at " << before;

      Bytes truncated(before, 'a');
      truncated.push_back(mode.character.front());
      EXPECT_EQ(decode(truncated, mode.codeType), std::nullopt)
          << hex(mode.codeType) << " lead after " << before;
    }
  }
}

// ---- Exhaustive checks of the fast paths ----------------------------------------

// Every group whose first byte is 0x80 or more (2^23 of them), decoded in UTF-8
// mode, equals the bit-string definition.
TEST(BytesToUnicode, EveryUtf8ModeGroupMatchesTheBitStringDefinition) {
  int mismatches = 0;
  for (int by1 = 0x80; by1 <= 0xFF; ++by1) {
    Bytes groups;
    groups.reserve(3 * 65536);
    for (int follow = 0; follow < 65536; ++follow) {
      groups.insert(groups.end(), {static_cast<std::uint8_t>(by1),
                                   static_cast<std::uint8_t>(follow >> 8),
                                   static_cast<std::uint8_t>(follow & 0xFF)});
    }
    const auto decoded = decode(groups, u"UTF-8");
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), 65536u);
    for (int follow = 0; follow < 65536; ++follow) {
      const auto by2 = static_cast<std::int16_t>(follow >> 8);
      const auto by3 = static_cast<std::int16_t>(follow & 0xFF);
      const std::u16string expected = UTF8_to_Unicode(static_cast<std::int16_t>(by1), by2, by3);
      if ((*decoded)[follow] != expected[0] && ++mismatches <= 10) {
        ADD_FAILURE() << std::hex << by1 << ' ' << by2 << ' ' << by3 << ": decoded "
                      << static_cast<int>((*decoded)[follow]) << ", defined "
                      << static_cast<int>(expected[0]);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// What ICU's code page 936 converter makes of one pair: its character when
// the pair gives exactly one UTF-16 unit, U+FFFD otherwise.
char16_t icuPairCharacter(UConverter* converter, int by1, int by2) {
  const char pair[2] = {static_cast<char>(by1), static_cast<char>(by2)};
  UChar units[8];
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter);
  const int32_t count = ucnv_toUChars(converter, units, 8, pair, 2, &status);
  return U_SUCCESS(status) && count == 1 ? units[0] : u'\uFFFD';
}

// All 32,768 pairs, decoded in double-byte mode and through Unicode, equal
// ICU's windows-936-2000 converter.
TEST(BytesToUnicode, EveryPairMatchesIcuCodePage936) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("windows-936-2000", &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);

  Bytes pairs;
  for (int by1 = 0x80; by1 <= 0xFF; ++by1) {
    for (int by2 = 0x00; by2 <= 0xFF; ++by2) {
      pairs.insert(pairs.end(), {static_cast<std::uint8_t>(by1), static_cast<std::uint8_t>(by2)});
    }
  }
  const auto decoded = decode(pairs, u"GB2312");
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), 32768u);

  int mismatches = 0;
  int defined = 0;
  for (int by1 = 0x80; by1 <= 0xFF; ++by1) {
    for (int by2 = 0x00; by2 <= 0xFF; ++by2) {
      const char16_t expected = icuPairCharacter(converter, by1, by2);
      defined += expected != u'\uFFFD' ? 1 : 0;
      const char16_t fromDecoder = (*decoded)[(by1 - 0x80) * 256 + by2];
      const std::u16string fromUnicode =
          Unicode(static_cast<std::int16_t>(by1), static_cast<std::int16_t>(by2));
      if ((fromDecoder != expected || fromUnicode != std::u16string(1, expected)) &&
          ++mismatches <= 10) {
        ADD_FAILURE() << std::hex << by1 << ' ' << by2 << ": ICU " << static_cast<int>(expected)
                      << ", decoded " << static_cast<int>(fromDecoder) << ", Unicode ["
                      << hex(fromUnicode) << "]";
      }
    }
  }
  ucnv_close(converter);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(defined, 126 * 190);  // first byte 0x81-0xFE, second 0x40-0xFE but 0x7F
}

// Arguments that name no pair must not reach outside the table.
TEST(UnicodePair, ArgumentsThatAreNoPairGiveTheReplacementCharacter) {
  for (const auto& [by1, by2] : {std::pair<int, int>{0x41, 0x41}, {0x7F, 0xA1}, {-1, 0xA1},
                                 {0x100, 0xA1}, {0xD6, -1}, {0xD6, 0x1D0}}) {
    EXPECT_EQ(Unicode(static_cast<std::int16_t>(by1), static_cast<std::int16_t>(by2)), u"\uFFFD")
        << by1 << ' ' << by2;
  }
}

// ---- One whole page --------------------------------------------------------------

const std::u16string kPage =
    u"<!DOCTYPE html>\r\n"
    u"<html><head><meta charset=\"gb2312\"><title>《月光下的凤尾竹》 - 演唱：小李</title>\n"
    u"<style>body{font-family:\"宋体\";}</style></head>\n"
    u"<body><div class=\"play\" id=\"p1\">\n"
    u"<h1>月光下的凤尾竹（现场版）</h1>\n"
    u"<p>上传者：王小明　　时间：2009年10月1日　播放：12,345次</p>\n"
    u"<p>简介：这首歌曲旋律优美，“经典”之作！欢迎转载，请注明出处。</p>\n"
    u"<script type=\"text/javascript\">\n"
    u"var info = {title:\"月光下的凤尾竹\", worksUrl:\"http://media.example.com/v/8a2f.mp4\", size:123};\n"
    u"</script>\n"
    u"<a href=\"/next\">下一首 &gt;&gt;</a> 评论（3）：好听！★★★★☆\n"
    u"</div></body></html>\n";

TEST(BytesToUnicode, WholePageInGbkDecodesToItsText) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("windows-936-2000", &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::string gbk(2 * kPage.size(), '\0');
  const int32_t length = ucnv_fromUChars(converter, gbk.data(), static_cast<int32_t>(gbk.size()),
                                         kPage.data(), static_cast<int32_t>(kPage.size()), &status);
  ucnv_close(converter);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  const Bytes bytes(gbk.begin(), gbk.begin() + length);

  EXPECT_EQ(decode(bytes, u"GB2312"), kPage);
  EXPECT_EQ(decode(bytes, u"Unicode"), kPage);
}

TEST(BytesToUnicode, WholePageInUtf8DecodesToItsText) {
  // Every character of the page is ASCII or a three-byte sequence.
  UErrorCode status = U_ZERO_ERROR;
  std::string utf8(3 * kPage.size(), '\0');
  int32_t length = 0;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &length, kPage.data(),
              static_cast<int32_t>(kPage.size()), &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  const Bytes bytes(utf8.begin(), utf8.begin() + length);

  EXPECT_EQ(decode(bytes, u"UTF-8"), kPage);
  EXPECT_EQ(decode(bytes, u"UTF8"), kPage);
}

}  // namespace
}  // namespace sorvik
