// Response decoding: boundary rows for both modes, the two exhaustive checks
// of the fast paths (every UTF-8 mode group against the bit-string
// definition, every pair against ICU's code page 936 converter), one whole
// page in GBK and in UTF-8, and the streaming decoder against the whole
// decode for every split of boundary bodies and random splits of random ones.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "text/bits.h"
#include "text/decode.h"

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
      {0, ""},
      {-1, ""},
      {-32768, ""},
      {1, "1"},
      {2, "10"},
      {0x41, "1000001"},
      {0xE4, "11100100"},
      {0xFF, "11111111"},
      {0xFFFF, "1111111111111111"},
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
    EXPECT_EQ(result, row.expected) << row.what << ": got " << describe(result) << ", expected "
                                    << describe(row.expected);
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
  for (const char16_t* name :
       {u"GB2312", u"Unicode", u"", u"utf-8", u"Utf-8", u"utf8", u"UTF8 ", u" UTF-8", u"UTF_8", u"UTF-16"}) {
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
      groups.insert(groups.end(), {static_cast<std::uint8_t>(by1), static_cast<std::uint8_t>(follow >> 8),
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
      if ((fromDecoder != expected || fromUnicode != std::u16string(1, expected)) && ++mismatches <= 10) {
        ADD_FAILURE() << std::hex << by1 << ' ' << by2 << ": ICU " << static_cast<int>(expected)
                      << ", decoded " << static_cast<int>(fromDecoder) << ", Unicode [" << hex(fromUnicode)
                      << "]";
      }
    }
  }
  ucnv_close(converter);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(defined, 126 * 190);  // first byte 0x81-0xFE, second 0x40-0xFE but 0x7F
}

// Arguments that name no pair must not reach outside the table.
TEST(UnicodePair, ArgumentsThatAreNoPairGiveTheReplacementCharacter) {
  for (const auto& [by1, by2] : {std::pair<int, int>{0x41, 0x41},
                                 {0x7F, 0xA1},
                                 {-1, 0xA1},
                                 {0x100, 0xA1},
                                 {0xD6, -1},
                                 {0xD6, 0x1D0}}) {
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

// ---- Fed in chunks ---------------------------------------------------------------

// Feeds `bytes` cut before each of the ascending positions `cuts`; with
// `emptyChunks`, an empty chunk also comes before every piece and at the end.
std::optional<std::u16string> decodeInChunks(const Bytes& bytes, const std::vector<std::size_t>& cuts,
                                             std::u16string_view codeType, bool emptyChunks) {
  PageDecoder decoder(codeType);
  const std::span<const std::uint8_t> all(bytes);
  std::size_t from = 0;
  const auto feedUpTo = [&](std::size_t to) {
    if (emptyChunks) decoder.feed({});
    decoder.feed(all.subspan(from, to - from));
    from = to;
  };
  for (std::size_t cut : cuts) feedUpTo(cut);
  feedUpTo(bytes.size());
  if (emptyChunks) decoder.feed({});
  return decoder.finish();
}

std::string describeCuts(const std::vector<std::size_t>& cuts) {
  std::string text = "cut before";
  for (std::size_t cut : cuts) text += ' ' + std::to_string(cut);
  return text;
}

struct ChunkedRow {
  const char* what;
  Bytes bytes;
  std::optional<std::u16string> expected;  // std::nullopt: the decoding fails
};

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// Short bodies where a pair or group can be cut at every byte.
const struct {
  std::u16string codeType;
  std::vector<ChunkedRow> rows;
} kShortBodies[] = {
    {u"GB2312",
     {
         {"empty body", {}, u""},
         {"pairs between ASCII", {'a', 0xD6, 0xD0, 'b', 0xC4, 0xE3}, u"a中b你"},
         {"pairs only", {0xD6, 0xD0, 0xC4, 0xE3, 0xD6, 0xD0}, u"中你中"},
         {"a lead byte as second byte", {0xB0, 0xB0, 0xB0, 0xA1, 'x'}, u"\u978D\u554Ax"},
         {"second byte below 0x80", {0xD6, 0x41, 0x81, 0x00, 'x'}, std::u16string(u"\u8AE5\uFFFDx")},
         {"ends inside a pair", {'a', 0xD6, 0xD0, 0xD6}, std::nullopt},
         {"lead byte alone", {0xD6}, std::nullopt},
     }},
    {u"UTF-8",
     {
         {"empty body", {}, u""},
         {"groups between ASCII", {'<', 0xE4, 0xB8, 0xAD, 0xE4, 0xBD, 0xA0, '>'}, u"<中你>"},
         {"follow bytes below 0x80", {0xE4, 0xB8, 0x41, 0xC3, 0xA9, 0x41, 'b'}, u"\u2701\u1D21b"},
         {"zero follow bytes", {0xE4, 0x00, 0x00, 'z'}, u"\u0004z"},
         {"ends after a lead", {'a', 0xE4, 0xB8, 0xAD, 0xE4}, std::nullopt},
         {"ends after one follow byte", {0xE4, 0xB8, 0xAD, 0xE4, 0xB8}, std::nullopt},
     }},
};

TEST(PageDecoder, EverySplitOfAShortBodyDecodesLikeTheWhole) {
  for (const auto& mode : kShortBodies) {
    for (const ChunkedRow& row : mode.rows) {
      ASSERT_EQ(decode(row.bytes, mode.codeType), row.expected) << row.what;
      const std::size_t inner = row.bytes.empty() ? 0 : row.bytes.size() - 1;
      for (std::uint32_t mask = 0; mask < (1u << inner); ++mask) {
        std::vector<std::size_t> cuts;
        for (std::size_t k = 0; k < inner; ++k) {
          if ((mask >> k & 1) != 0) cuts.push_back(k + 1);
        }
        for (bool emptyChunks : {false, true}) {
          const auto result = decodeInChunks(row.bytes, cuts, mode.codeType, emptyChunks);
          EXPECT_EQ(result, row.expected)
              << hex(mode.codeType) << ' ' << row.what << ", " << describeCuts(cuts)
              << (emptyChunks ? ", empty chunks" : "") << ": got " << describe(result);
        }
      }
    }
  }
}

// Bodies whose ASCII runs are long enough for the block copy, with their
// pairs and groups at offsets inside a block: every cut into two or three
// chunks, so that a cut falls inside each block.
TEST(PageDecoder, EveryOneOrTwoCutsOfALongBodyDecodeLikeTheWhole) {
  const struct {
    std::u16string codeType;
    Bytes character;
  } modes[] = {{u"GB2312", {0xD6, 0xD0}}, {u"UTF-8", {0xE4, 0xB8, 0xAD}}};
  for (const auto& mode : modes) {
    const Bytes& c = mode.character;
    const Bytes whole = join({Bytes(21, 'a'), c, Bytes(19, 'b'), c, c, Bytes(16, 'c'), c});
    const std::u16string text = std::u16string(21, u'a') + u"中" + std::u16string(19, u'b') + u"中中" +
                                std::u16string(16, u'c') + u"中";
    const Bytes cutTail = join({whole, Bytes(33, 'd'), {c.front()}});
    for (const auto& [bytes, expected] :
         {std::pair<const Bytes&, std::optional<std::u16string>>{whole, text}, {cutTail, std::nullopt}}) {
      ASSERT_EQ(decode(bytes, mode.codeType), expected);
      for (std::size_t first = 1; first < bytes.size(); ++first) {
        for (std::size_t second = first; second < bytes.size(); ++second) {
          // second == first: one cut only (an empty middle chunk).
          const std::vector<std::size_t> cuts = {first, second};
          EXPECT_EQ(decodeInChunks(bytes, cuts, mode.codeType, false), expected)
              << hex(mode.codeType) << ' ' << bytes.size() << " bytes, " << describeCuts(cuts);
        }
      }
    }
  }
}

// What a caller sees between the chunks: characters as their last byte
// arrives, and the same text at the end.
TEST(PageDecoder, DecodedLengthCountsWholePairsAndGroupsOnly) {
  const struct {
    std::u16string codeType;
    std::vector<Bytes> chunks;
    std::vector<std::size_t> lengths;  // decodedLength() after each chunk
    std::u16string text;
  } rows[] = {
      {u"GB2312", {{'a', 0xD6}, {0xD0}, {}, {0xC4, 0xE3, 'b'}}, {1, 2, 2, 4}, u"a中你b"},
      {u"UTF-8", {{0xE4}, {0xB8}, {0xAD, 'x', 0xE4, 0xBD}, {0xA0}}, {0, 0, 2, 3}, u"中x你"},
  };
  for (const auto& row : rows) {
    PageDecoder decoder(row.codeType);
    for (std::size_t k = 0; k < row.chunks.size(); ++k) {
      decoder.feed(row.chunks[k]);
      EXPECT_EQ(decoder.decodedLength(), row.lengths[k]) << hex(row.codeType) << " chunk " << k;
    }
    EXPECT_EQ(decoder.finish(), row.text) << hex(row.codeType);
  }
}

// The plain reading, one character at a time: a byte below 0x80 is one
// character; a pair goes through Unicode, a group through UTF8_to_Unicode.
std::optional<std::u16string> decodeByteByByte(const Bytes& bytes, bool utf8Mode) {
  std::u16string text;
  const std::size_t length = utf8Mode ? 3 : 2;
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] < 0x80) {
      text += static_cast<char16_t>(bytes[i++]);
      continue;
    }
    if (bytes.size() - i < length) return std::nullopt;
    const auto b = [&](std::size_t k) { return static_cast<std::int16_t>(bytes[i + k]); };
    text += utf8Mode ? UTF8_to_Unicode(b(0), b(1), b(2)) : Unicode(b(0), b(1));
    i += length;
  }
  return text;
}

// Bodies of tens of kilobytes, which the decoder takes a block at a time: a
// pair or group cut by a block's end, and windows that read past it, at
// every alignment that a shift of the body by 0 to 80 bytes gives; fed whole
// and in chunks of random sizes, against the plain reading.
TEST(PageDecoder, LongBodiesDecodeLikeTheByteByByteReading) {
  std::mt19937 random(20261231);
  // Runs as pages have them and as they do not: markup, Chinese text, a lone
  // lead byte before ASCII (taking it as its second byte), long runs of high
  // bytes of odd length, and bytes of any value.
  const auto appendRun = [&random](Bytes& body) {
    const int kind = static_cast<int>(random() % 5);
    const int length = 1 + static_cast<int>(random() % (kind == 3 ? 300 : 90));
    for (int k = 0; k < length; ++k) {
      switch (kind) {
        case 0:
          body.push_back(static_cast<std::uint8_t>('a' + random() % 26));
          break;
        case 1:
          body.insert(body.end(), {static_cast<std::uint8_t>(0xB0 + random() % 40),
                                   static_cast<std::uint8_t>(0xA1 + random() % 94)});
          break;
        case 2:
          body.insert(body.end(), {0xD6, static_cast<std::uint8_t>(random() % 0x80)});
          break;
        case 3:
          body.push_back(static_cast<std::uint8_t>(0x80 + random() % 0x80));
          break;
        default:
          body.push_back(static_cast<std::uint8_t>(random() % 0x100));
      }
    }
  };
  Bytes body;
  while (body.size() < 48 * 1024) appendRun(body);
  for (const bool utf8Mode : {false, true}) {
    const char16_t* const codeType = utf8Mode ? u"UTF-8" : u"GB2312";
    for (std::size_t shift = 0; shift <= 80; ++shift) {
      Bytes bytes(shift, ' ');
      bytes.insert(bytes.end(), body.begin(), body.end());
      // A body that ends inside a pair or group fails whole; one that does not
      // decodes: both ways are met as the shift adds bytes in front.
      const std::optional<std::u16string> expected = decodeByteByByte(bytes, utf8Mode);
      ASSERT_EQ(decode(bytes, codeType), expected) << hex(codeType) << " shift " << shift;

      std::vector<std::size_t> cuts;
      for (std::size_t at = random() % 20000; at < bytes.size(); at += 1 + random() % 20000)
        cuts.push_back(at);
      ASSERT_EQ(decodeInChunks(bytes, cuts, codeType, false), expected)
          << hex(codeType) << " shift " << shift << ", " << describeCuts(cuts);
    }
  }
}

// Random bodies of ASCII runs and runs of high bytes, cut at random points,
// with a size hint that is too small, exact or absent.
TEST(PageDecoder, RandomBodiesCutAtRandomPointsDecodeLikeTheWhole) {
  std::mt19937 random(20091001);
  std::uniform_int_distribution<int> ascii(0x00, 0x7F);
  std::uniform_int_distribution<int> high(0x80, 0xFF);
  std::uniform_int_distribution<int> runLength(0, 40);
  std::uniform_int_distribution<int> cutCount(0, 8);
  for (int body = 0; body < 400; ++body) {
    Bytes bytes;
    for (int runs = runLength(random); runs > 0; --runs) {
      const bool highRun = random() % 2 == 0;
      for (int n = runLength(random) / (highRun ? 2 : 1); n > 0; --n) {
        bytes.push_back(static_cast<std::uint8_t>(highRun ? high(random) : ascii(random)));
      }
    }
    std::uniform_int_distribution<std::size_t> position(0, bytes.size());
    std::vector<std::size_t> cuts(static_cast<std::size_t>(cutCount(random)));
    for (std::size_t& cut : cuts) cut = position(random);
    std::sort(cuts.begin(), cuts.end());
    const std::size_t hint = body % 3 == 0 ? 0 : body % 3 == 1 ? bytes.size() / 4 : bytes.size();

    for (const char16_t* codeType : {u"GB2312", u"UTF-8"}) {
      PageDecoder decoder(codeType);
      decoder.reserve(hint);
      if (body % 2 == 0) decoder.limit(bytes.size());  // as a fetch bounds it
      std::size_t from = 0;
      for (std::size_t cut : cuts) {
        decoder.feed(std::span(bytes).subspan(from, cut - from));
        from = cut;
      }
      decoder.feed(std::span(bytes).subspan(from));
      const auto result = decoder.finish();
      const auto expected = decode(bytes, codeType);
      EXPECT_EQ(result, expected) << hex(codeType) << " body " << body << ", " << bytes.size() << " bytes, "
                                  << describeCuts(cuts) << ": got " << describe(result) << ", expected "
                                  << describe(expected);
    }
  }
}

}  // namespace
}  // namespace sorvik
