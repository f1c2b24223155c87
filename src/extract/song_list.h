// The songs of a list over all its pages: the first page read already (it
// was fetched as a play page and turned out a list), each next page fetched
// in turn, one at a time, so that a list costs the site no more than a
// reader paging through it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract/list_page.h"
#include "net/view_source.h"

namespace sorvik {

class FetchCancel;

// A list is followed through at most this many pages, the first included,
inline constexpr std::size_t kMaxListPages = 50;
// and holds at most this many songs: a page may hold millions of links.
inline constexpr std::size_t kMaxListSongs = 100'000;

struct SongList {
  std::vector<ListedSong> songs;  // in the order of the pages, each once
  std::size_t pagesRead = 0;
  enum class End {
    LastPage,    // a page without a next page
    PageAgain,   // a next page that was read before (the pages go round)
    PageBound,   // kMaxListPages were read and another was named
    SongBound,   // kMaxListSongs were listed; the rest are left out
    Cancelled,   // by the FetchCancel: the songs read so far are kept
    PageFailed,  // a next page could not be read: the fields below say why
  };
  End end = End::LastPage;
  std::string failedAddress;                  // the page that could not be read
  FetchFailure failure = FetchFailure::None;  // None for an error answer (a status
  long status = 0;                            // other than 2xx), whose status this is
  std::string detail;                         // libcurl's own words for the failure (English)
  // PageAgain, PageBound: the next page named by the last page read, not read.
  std::string notRead;
};

// One page of the list read, as `pageRead` is told of it.
struct ListPageRead {
  std::string_view address;
  std::size_t number = 0;             // 1 for the first page
  std::size_t songsAdded = 0;         // the songs not on an earlier page,
  std::span<const ListedSong> songs;  // which are these, in the order of the page
  // The page fetched next, right after the call; empty when the walk ends
  // with this page (SongList::end then says why).
  std::string_view next;
};
using ListPageReadFunction = std::function<void(const ListPageRead&)>;

// The list that begins with `first`, read at `firstAddress`: its songs, then
// those of each next page, fetched with `charset` and `options` as a play
// page is. `pageRead` (when given) is told of each page, the first included,
// on the calling thread, before the next page is fetched: a caller may take
// the songs of one page while the next is on its way. Waits for the network:
// never on a GUI thread.
SongList readSongList(std::string_view firstAddress, ListPage first, std::u16string_view charset,
                      const FetchOptions& options, FetchCancel* cancel = nullptr,
                      const ListPageReadFunction& pageRead = {});

}  // namespace sorvik
