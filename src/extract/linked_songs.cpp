#include "extract/linked_songs.h"

#include <algorithm>

#include "extract/list_page.h"
#include "extract/play_page.h"
#include "text/url_parts.h"

namespace sorvik {

std::size_t linkedSongCount(const PlayPage& page, std::string_view address) {
  if (page.outcome != PlayPage::Outcome::NoMedia) return 0;
  // Relative links are read against where the page came from.
  const std::string_view base = page.finalAddress.empty() ? address : std::string_view(page.finalAddress);
  const ListPage links = readListPage(page.pageSource, base);
  // The page itself, as asked for and as it came after redirects.
  const std::string asked = pageKey(address);
  const std::string came = pageKey(base);
  return static_cast<std::size_t>(
      std::count_if(links.songs.begin(), links.songs.end(),
                    [&](const ListedSong& song) { return song.address != asked && song.address != came; }));
}

std::string linkedSongsNote(std::size_t songs) {
  if (songs == 0) return {};
  return "（本页链接了 " + std::to_string(songs) + " 首歌曲）";
}

}  // namespace sorvik
