#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <random>
#include <string>

#include "extract/scan.h"

namespace {

using sorvik::scanWorksUrl;

// The key, one separator, the address in double quotes and a comma: the layout
// of a play page's script.
std::u16string playPageEntry(const std::u16string& address) { return u"worksUrl:\"" + address + u"\","; }

struct ScanCase {
  const char* name;
  std::u16string text;
  std::optional<std::u16string> expected;
};

class ScanTable : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, Cuts) { EXPECT_EQ(scanWorksUrl(GetParam().text), GetParam().expected) << GetParam().name; }

const std::u16string kAddr = u"http://media.example/w/1.mp4";

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanTable,
    testing::Values(
        ScanCase{"empty text", u"", std::nullopt}, ScanCase{"shorter than the key", u"worksUr", std::nullopt},
        ScanCase{"the key alone", u"worksUrl", std::nullopt},
        ScanCase{"the usual layout gives the quoted address", u"var a={" + playPageEntry(kAddr) + u"b:1};",
                 kAddr},
        ScanCase{"a key in another case is not found", u"worksurl:\"" + kAddr + u"\",", std::nullopt},
        ScanCase{"WORKSURL is not found either", u"WORKSURL:\"" + kAddr + u"\",", std::nullopt},
        ScanCase{"the key inside a longer word matches", u"myworksUrl=\"abc\",", std::u16string(u"abc")},
        ScanCase{"a comma inside the address closes the cut", u"worksUrl:\"http://a/b,c.mp4\",",
                 std::u16string(u"http://a/")},
        ScanCase{"a first comma at window position 12 gives an empty address", u"worksUrl:\"\",x",
                 std::u16string()},
        ScanCase{"a comma at window position 11 ends the scan without a hit",
                 u"worksUrl:\",\" worksUrl:\"later\",", std::nullopt},
        ScanCase{"a comma at window position 9 ends the scan without a hit", u"worksUrl, worksUrl:\"later\",",
                 std::nullopt},
        ScanCase{"a key without a comma in its window is passed over",
                 u"worksUrl" + std::u16string(300, u'x') + playPageEntry(u"second"),
                 std::u16string(u"second")},
        ScanCase{"only the first deciding occurrence counts",
                 playPageEntry(u"first") + playPageEntry(u"second"), std::u16string(u"first")},
        ScanCase{"a window cut short by the end of the text still counts", u"xx" + playPageEntry(u"end"),
                 std::u16string(u"end")},
        ScanCase{"no comma after any key", u"worksUrl:\"a\" worksUrl:\"b\"", std::nullopt},
        ScanCase{"line breaks and other characters are kept", u"worksUrl:\"\u4E2D\n\u6587\",",
                 std::u16string(u"\u4E2D\n\u6587")}),
    [](const testing::TestParamInfo<ScanCase>& test) {
      std::string name = test.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(Scan, LongestAddressInTheWindow) {
  // Key, separator and quote take 10 positions; address, quote and comma must fit in 250.
  const std::u16string fits(238, u'a');
  const std::u16string tooLong(239, u'a');
  EXPECT_EQ(scanWorksUrl(playPageEntry(fits)), fits);
  EXPECT_EQ(scanWorksUrl(playPageEntry(tooLong)), std::nullopt);
  // The later occurrence is still found once the long one is passed over.
  EXPECT_EQ(scanWorksUrl(playPageEntry(tooLong) + playPageEntry(u"next")), std::u16string(u"next"));
}

// Straight from the rules: every position, an 8-character compare, a window of
// at most 250 characters, its first comma.
std::optional<std::u16string> naiveScan(std::u16string_view text) {
  for (std::size_t p = 0; p < text.size(); ++p) {
    if (text.substr(p, 8) != u"worksUrl") continue;
    const std::u16string_view window = text.substr(p, 250);
    const std::size_t comma = window.find(u',');
    if (comma == std::u16string_view::npos) continue;
    const std::size_t c = comma + 1;
    if (c < 12) return std::nullopt;
    return std::u16string(window.substr(10, c - 12));
  }
  return std::nullopt;
}

TEST(Scan, AgreesWithTheRulesOnRandomTexts) {
  // Pieces of the key, commas, and characters whose low byte equals a letter
  // of the key (U+0177 'w', U+0172 'r', U+016C 'l'), which share the
  // search's skip buckets.
  const std::u16string alphabet = u"worksUrl,\"x \u0177\u0172\u016C\u4E2D";
  const std::u16string pieces[] = {u"worksUrl",    u"worksUr", u"orksUrl",
                                   u"worksUrl:\"", u"\",",     std::u16string(120, u'-')};
  std::mt19937 random(20261222);
  for (int round = 0; round < 3000; ++round) {
    std::u16string text;
    const int length = static_cast<int>(random() % 120);
    for (int i = 0; i < length; ++i) {
      if (random() % 6 == 0) {
        text += pieces[random() % std::size(pieces)];
      } else {
        text += alphabet[random() % alphabet.size()];
      }
    }
    ASSERT_EQ(scanWorksUrl(text), naiveScan(text)) << "round " << round;
  }
}

// The key is found wherever it stands against the search's blocks of
// characters, behind decoys that hold its first and capital letters at the
// key's distance (or their low bytes, or characters that the search's
// narrowing to bytes might take for its capital letter), and near the text's
// end or not.
TEST(Scan, FindsTheKeyAtEveryOffsetBehindDecoys) {
  const std::u16string decoys[] = {
      u"wxxxxUxx",      u"worksUrL", u"\u0177orks\u0155rl", u"works\uFF55rl", u"works\u8055rl",
      u"works\u55FFrl", u"-"};
  for (const std::u16string& decoy : decoys) {
    for (std::size_t offset = 0; offset < 100; ++offset) {
      std::u16string text;
      while (text.size() + decoy.size() <= offset) text += decoy;
      text.resize(offset, u'-');
      text += playPageEntry(kAddr);
      ASSERT_EQ(scanWorksUrl(text), kAddr) << "offset " << offset;
      // With more text after it, the key stands in a whole block, not in the text's last characters.
      ASSERT_EQ(scanWorksUrl(text + std::u16string(64, u'-')), kAddr) << "offset " << offset;
    }
  }
}

// The scan of a text that arrives in pieces agrees with the scan of the
// whole, wherever the pieces are cut: inside the key, inside its window,
// just before the comma, with windows that end past the text so far.
TEST(Scan, InPiecesAgreesWithTheWholeText) {
  const std::u16string alphabet = u"wroksU,\":l- ";
  const std::u16string pieces[] = {u"worksUrl", u"worksUr", u"worksUrl:\"", u"\",",
                                   std::u16string(240, u'-')};
  std::mt19937 random(20261224);
  for (int round = 0; round < 3000; ++round) {
    std::u16string text;
    const int length = static_cast<int>(random() % 160);
    for (int i = 0; i < length; ++i)
      text += random() % 5 == 0 ? pieces[random() % std::size(pieces)]
                                : std::u16string(1, alphabet[random() % alphabet.size()]);
    sorvik::WorksUrlScan scan;
    for (std::size_t end = 0; end < text.size(); end += 1 + random() % 40)
      scan.update(std::u16string_view(text).substr(0, end));
    if (round % 2 == 0) scan.update(text);  // finish() alone sees the rest otherwise
    ASSERT_EQ(scan.finish(text), scanWorksUrl(text)) << "round " << round;
  }
}

}  // namespace
