// A page of the site that lists songs (a singer's page, an album, a chart,
// search results): the play pages it links to, and its next page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik {

struct PlayPage;

struct ListedSong {
  // The play page, absolute, as libcurl requests it (pageKey): two links to
  // one song give the same address.
  std::string address;
  // The link's text, references decoded and white space collapsed: the
  // song's name until its play page is read (its title names the file).
  // May be empty.
  std::u16string name;
};

struct ListPage {
  std::vector<ListedSong> songs;  // in the order of the page, each once
  // The first link to a next page, as pageKey writes it: an <a> whose text
  // is "下一页", or an <a> or <link> with rel="next", on the page's own host.
  std::optional<std::string> nextPage;
};

// Whether `address` has the path of a play page, "/play/id_<digits>.html".
bool isPlayPageAddress(std::string_view address);
// The digits of a play page's address; std::nullopt for another address.
std::optional<std::string> playPageId(std::string_view address);

// The songs and the next page that `pageSource`, read at `pageAddress`,
// links to: the <a href> links (relative or absolute, their references
// decoded) on the same host as the page whose path is a play page's, the
// fragment dropped. Links inside comments, <script> and <style> are not
// links. Linear in the length of the page.
ListPage readListPage(std::u16string_view pageSource, std::string_view pageAddress);

// The songs of `page`, read at `address`, when it is read as a list: a page
// without a media address, not itself at a play page's address, that links
// to a play page. std::nullopt otherwise.
std::optional<ListPage> listPageOf(const PlayPage& page, std::string_view address);

// How many songs a page without a media address, read at `address`, links
// to, itself left out: what a play page that lacks its media can be said to
// hold instead. 0 for a page with a media address or one that failed.
std::size_t linkedSongCount(const PlayPage& page, std::string_view address);

}  // namespace sorvik
