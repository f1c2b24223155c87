/*
 * Feeds whole pages of UTF-16 text to pageTitle and compares the title it reads, or the lack of
 * one. A table of small pages covers tags, character references and blanks, each run as its own
 * test. Two further tests build their pages in loops: one holds the search to linear time on a
 * page full of false starts, the other moves the tags across the sixteen-character blocks in which
 * they are looked for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "extract/page_title.h"

namespace {

using sorvik::pageTitle;

struct TitleCase {
  const char* name;
  std::u16string page;
  // std::nullopt where the page has no usable title; an empty title or one of blanks alone counts
  // as none, not as an empty string.
  std::optional<std::u16string> expected;
};

class PageTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(PageTitle, Reads) { EXPECT_EQ(pageTitle(GetParam().page), GetParam().expected) << GetParam().name; }

// The text is UTF-16 already, so the gbk in the meta tag is mere markup here and must not affect
// the result.
std::u16string page(std::u16string_view head) {
  return u"<!DOCTYPE html><html><head><meta charset=\"gbk\">" + std::u16string(head) +
         u"</head><body><p>正文</p></body></html>";
}

// A reference that fails is kept as text, and reading goes on at the character that broke it: in
// &#12&amp; the second & starts a reference of its own, which gives "&#12&". The reference of
// twenty nines is larger than 64 bits can hold, so its value must not wrap round into a valid
// character.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageTitle,
    testing::Values(
        TitleCase{"a simple title", page(u"<title>测试歌曲</title>"), u"测试歌曲"},
        TitleCase{"an uppercase tag with attributes", page(u"<TITLE lang=\"zh\" id=t>测试</Title >"),
                  u"测试"},
        TitleCase{"named references", page(u"<title>A&amp;B &lt;1&gt; &quot;x&quot; &apos;y&apos;</title>"),
                  u"A&B <1> \"x\" 'y'"},
        TitleCase{"decimal and hexadecimal references", page(u"<title>&#20013;&#x6587;&#X6587;</title>"),
                  u"中文文"},
        TitleCase{"a reference beyond U+FFFF gives a surrogate pair", page(u"<title>&#x1F3B5;</title>"),
                  u"\U0001F3B5"},
        TitleCase{"references to 0, a surrogate and beyond U+10FFFF give U+FFFD",
                  page(u"<title>&#0;&#xD800;&#x110000;&#99999999999999999999;</title>"),
                  u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        TitleCase{"unknown and malformed references stay as written",
                  page(u"<title>&copy; &amp &#; &#x; &#12a; AT&T &</title>"),
                  u"&copy; &amp &#; &#x; &#12a; AT&T &"},
        TitleCase{"a malformed reference does not swallow the next one", page(u"<title>&#12&amp;</title>"),
                  u"&#12&"},
        TitleCase{"blanks, newlines, U+3000 and &nbsp; collapse to one blank",
                  page(u"<title>\n  测试\t\r\n歌曲\u3000&nbsp; MV  \n</title>"), u"测试 歌曲 MV"},
        TitleCase{"no title", page(u"<meta name=\"title\" content=\"x\">"), std::nullopt},
        TitleCase{"an empty title", page(u"<title></title>"), std::nullopt},
        TitleCase{"a title of blanks only", page(u"<title> &nbsp;\u3000 </title>"), std::nullopt},
        TitleCase{"an unclosed title", u"<html><title>测试歌曲<body>", std::nullopt},
        TitleCase{"a start tag that never ends", u"<title", std::nullopt},
        TitleCase{"only the first title counts", page(u"<title>第一</title><title>第二</title>"), u"第一"},
        TitleCase{"a longer tag name is not a title", page(u"<titles>no</titles><title>yes</title>"), u"yes"},
        TitleCase{"tags inside the title are its text", page(u"<title><b>粗</b></title>"), u"<b>粗</b>"}));

// Every "<title" and every '&' of this page starts a search that fails; a
// quadratic scan would take minutes here, a linear one milliseconds.
TEST(PageTitleTime, UnclosedTitleIsLinear) {
  std::u16string hostile = u"<title>";
  // 21 characters, 50000 times over, make about a million. No </title ever follows, so the title
  // opened at the start stays unclosed.
  for (int k = 0; k < 50000; ++k) hostile += u"<title</titl&#1234567";
  EXPECT_EQ(pageTitle(hostile), std::nullopt);
}

// The tags are found sixteen characters at a time: each tag at every offset
// from a block's start, the end tag behind a '<' that starts none, with text
// after the end tag and without (the last block is short then).
TEST(PageTitleSearch, FindsTheTagsAtEveryOffset) {
  // 40 offsets pass two full blocks before the start tag, and 20 lengths pass one inside the
  // title.
  for (std::size_t before = 0; before < 40; ++before) {
    for (std::size_t inside = 0; inside < 20; ++inside) {
      for (const std::u16string& after : {std::u16string(), std::u16string(u"</head><p>x</p>")}) {
        // The extra < belongs to the title. It also keeps the title from being empty when inside
        // is 0, which would give std::nullopt.
        const std::u16string page =
            std::u16string(before, u'a') + u"<title>" + std::u16string(inside, u'x') + u"<</title>" + after;
        const auto title = pageTitle(page);
        ASSERT_EQ(title, std::u16string(inside, u'x') + u"<")
            << before << " " << inside << " " << after.size();
      }
    }
  }
}

}  // namespace
