// How text from pages, servers and list files is printed: escaped, and cut
// when very long.
#include <gtest/gtest.h>

#include <string>

#include "cli/shown_text.h"

namespace sorvik::cli {
namespace {

TEST(ShownText, ControlsAreEscaped) {
  struct Row {
    std::string text;
    std::string shown;
  };
  const Row rows[] = {
      {"http://a.example/晨光.mp3?x=1", "http://a.example/晨光.mp3?x=1"},
      {"a\x1b]0;title\x07z", "a\\x1b]0;title\\x07z"},  // a terminal's title set
      {"a\x1b[2Jb", "a\\x1b[2Jb"},                     // the screen cleared
      {"ok\r已保存：forged\n", "ok\\x0d已保存：forged\\x0a"},
      {"tab\tdel\x7f", "tab\\x09del\\x7f"},
      {"c1 \xC2\x9B"
       "2J",
       "c1 \\u009b2J"},  // CSI of eight-bit terminals
      {"bidi \xE2\x80\xAE"
       "3pm.exe",
       "bidi \\u202e3pm.exe"},
      {"gbk \xC7\xE9", "gbk \\xc7\\xe9"},  // not UTF-8
      {"back\\slash", "back\\slash"},
      {std::string("nul\0z", 5), "nul\\x00z"},
  };
  for (const Row& row : rows) EXPECT_EQ(escapedControls(row.text), row.shown) << row.shown;
}

TEST(ShownText, LongTextIsCutSayingSo) {
  EXPECT_EQ(shownText("short", 10), "short");
  EXPECT_EQ(shownText(std::string(10, 'a'), 10), std::string(10, 'a'));
  EXPECT_EQ(shownText(std::string(11, 'a'), 10), std::string(10, 'a') + "…（共 11 字节，已截断）");
  // Cut at a character's end, never inside one.
  EXPECT_EQ(shownText("晨光晨光", 7), "晨光…（共 12 字节，已截断）");
  EXPECT_EQ(shownText(std::string(5000, '\x1b'), 2).rfind("\\x1b\\x1b…（共 5000 字节", 0), 0u);
}

}  // namespace
}  // namespace sorvik::cli
