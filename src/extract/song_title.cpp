#include "extract/song_title.h"

namespace sorvik {
namespace {

constexpr std::u16string_view kSeparator = u" - ";

std::u16string_view trimmed(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

}  // namespace

SongTitle songTitle(std::u16string_view title) {
  const SongTitle whole{std::u16string(title), {}};
  const std::size_t site = title.rfind(kSeparator);
  if (site == std::u16string_view::npos || site == 0) return whole;
  const std::size_t singer = title.rfind(kSeparator, site - 1);
  if (singer == std::u16string_view::npos) return whole;
  const auto song = trimmed(title.substr(0, singer));
  const auto singerName =
      trimmed(title.substr(singer + kSeparator.size(), site - singer - kSeparator.size()));
  if (song.empty() || singerName.empty()) return whole;
  return {std::u16string(song), std::u16string(singerName)};
}

std::u16string songFileStem(const SongTitle& title) {
  if (title.singer.empty()) return title.song;
  return title.song + std::u16string(kSeparator) + title.singer;
}

}  // namespace sorvik
