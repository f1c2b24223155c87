/*
 * Splits a title at its last two " - " separators, reading from the right, and joins song and
 * singer again for a file stem. One set of templates serves UTF-16 and UTF-8, since blank and
 * hyphen are single units in both.
 */
#include "extract/song_title.h"

namespace sorvik {
namespace {

template <typename Char>
constexpr Char kSeparator[] = {' ', '-', ' '};

template <typename Char>
constexpr std::basic_string_view<Char> separator() {
  // The length is explicit because the array has no terminating NUL.
  return {kSeparator<Char>, 3};
}

template <typename Char>
std::basic_string_view<Char> trimmed(std::basic_string_view<Char> text) {
  while (!text.empty() && text.front() == Char(' ')) text.remove_prefix(1);
  while (!text.empty() && text.back() == Char(' ')) text.remove_suffix(1);
  return text;
}

template <typename Char>
BasicSongTitle<std::basic_string<Char>> split(std::basic_string_view<Char> title) {
  using Text = std::basic_string<Char>;
  constexpr auto npos = std::basic_string_view<Char>::npos;
  constexpr std::basic_string_view<Char> kSplit = separator<Char>();
  const BasicSongTitle<Text> whole{Text(title), {}};
  // "A - B - C - D" gives song "A - B" and singer "C"; the text after the last separator is
  // dropped.
  const std::size_t site = title.rfind(kSplit);
  // At 0 nothing precedes the separator, and `site - 1` below would wrap around.
  if (site == npos || site == 0) return whole;
  const std::size_t singer = title.rfind(kSplit, site - 1);
  if (singer == npos) return whole;
  const auto song = trimmed(title.substr(0, singer));
  const auto singerName = trimmed(title.substr(singer + kSplit.size(), site - singer - kSplit.size()));
  // "X -  - Y" has a blank singer, so the title stays whole.
  if (song.empty() || singerName.empty()) return whole;
  return {Text(song), Text(singerName)};
}

template <typename Text>
Text stem(const BasicSongTitle<Text>& title) {
  using Char = typename Text::value_type;
  // Without a singer, no separator is left dangling after the song.
  if (title.singer.empty()) return title.song;
  return title.song + Text(separator<Char>()) + title.singer;
}

}  // namespace

SongTitle songTitle(std::u16string_view title) { return split(title); }
Utf8SongTitle songTitle(std::string_view title) { return split(title); }

std::u16string songFileStem(const SongTitle& title) { return stem(title); }
std::string songFileStem(const Utf8SongTitle& title) { return stem(title); }

}  // namespace sorvik
