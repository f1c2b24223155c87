// What a page without a media address says of the songs it links to, in the
// same words in both front ends: a play page without its media may still
// point to others.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvik {

struct PlayPage;

// The play pages other than itself that `page`, read at `address`, links to
// (readListPage), when it is a page without a media address
// (PlayPage::Outcome::NoMedia, its page source still in it); 0 otherwise.
std::size_t linkedSongCount(const PlayPage& page, std::string_view address);

// What follows the failure "网页中没有找到媒体地址" for a page that links to
// `songs` songs: "（本页链接了 3 首歌曲）"; empty for none. UTF-8.
std::string linkedSongsNote(std::size_t songs);

}  // namespace sorvik
