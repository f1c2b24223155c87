#include <gtest/gtest.h>

#include <string>

#include "extract/song_title.h"

namespace {

struct SongCase {
  const char* name;
  std::u16string title;
  std::u16string song;
  std::u16string singer;
  std::u16string stem;  // songFileStem
};

class SongTitle : public testing::TestWithParam<SongCase> {};

TEST_P(SongTitle, Splits) {
  const SongCase& row = GetParam();
  // The stem is built from this split result, not from the raw title, so a wrong split shows up in
  // both checks.
  const auto title = sorvik::songTitle(row.title);
  EXPECT_EQ(title.song, row.song) << row.name;
  EXPECT_EQ(title.singer, row.singer) << row.name;
  EXPECT_EQ(sorvik::songFileStem(title), row.stem) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SongTitle,
    testing::Values(SongCase{"song, singer and site", u"晨光小调 - 林小雨 - 索维克视频", u"晨光小调",
                             u"林小雨", u"晨光小调 - 林小雨"},
                    SongCase{"a song with the separator in it", u"上 - 下 - 林小雨 - 索维克视频", u"上 - 下",
                             u"林小雨", u"上 - 下 - 林小雨"},
                    SongCase{"two parts: no singer", u"晨光小调 - 索维克视频", u"晨光小调 - 索维克视频", u"",
                             u"晨光小调 - 索维克视频"},
                    SongCase{"one part", u"晨光小调", u"晨光小调", u"", u"晨光小调"},
                    SongCase{"hyphens without blanks do not split", u"A-B-C", u"A-B-C", u"", u"A-B-C"},
                    SongCase{"an empty singer", u"歌 -  - 站", u"歌 -  - 站", u"", u"歌 -  - 站"},
                    SongCase{"an empty song", u" - 林小雨 - 站", u" - 林小雨 - 站", u"", u" - 林小雨 - 站"},
                    SongCase{"separators only", u" -  - ", u" -  - ", u"", u" -  - "},
                    SongCase{"an empty title", u"", u"", u"", u""}));

}  // namespace
