// The song and its singer, read from a play page's title.
#pragma once

#include <string>
#include <string_view>

namespace sorvik {

template <typename Text>
struct BasicSongTitle {
  Text song;
  Text singer;  // empty when the title does not name one
};
using SongTitle = BasicSongTitle<std::u16string>;
using Utf8SongTitle = BasicSongTitle<std::string>;

// A title of the shape "song - singer - site", its parts split at " - "
// (blank, hyphen, blank), three or more parts, the last the site's name:
// the part before the site is the singer, everything before that the song
// ("上 - 下 - 林小雨 - 示例站" is the song "上 - 下"). Any other title, or one
// whose song or singer comes out empty, is the song as a whole, no singer.
// `title` is pageTitle's, its white space already collapsed. The same rule
// reads UTF-8: the separator and the blanks are ASCII, whose bytes never
// occur inside another character's.
SongTitle songTitle(std::u16string_view title);
Utf8SongTitle songTitle(std::string_view title);

// What the song's audio file is named after, before cleaning: "song - singer",
// or the song alone when there is no singer.
std::u16string songFileStem(const SongTitle& title);
std::string songFileStem(const Utf8SongTitle& title);

}  // namespace sorvik
