/*
 * Follows a list from page to page and gathers its songs without repeats. readSongList does the
 * fetching, while ListWalk keeps the result and the pages and songs seen, and decides after each
 * page whether the walk goes on. The loop ends when add names no next page or when a fetch fails,
 * and the songs gathered so far are returned either way.
 */
#include "extract/song_list.h"

#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include "net/fetch_failure_text.h"
#include "text/url_parts.h"

namespace sorvik {
namespace {

class ListWalk {
 public:
  explicit ListWalk(const ListPageReadFunction& pageRead) : m_pageRead(pageRead) {}

  // Takes the songs of one page, then tells of it; the page to fetch next,
  // or std::nullopt once the walk ends here (the end says why).
  std::optional<std::string> add(std::string_view address, ListPage& page) {
    // Entered before follow is asked, so a page that names itself as its next one ends the walk as
    // PageAgain.
    m_pagesSeen.insert(pageKey(address));
    ++m_list.pagesRead;
    const std::size_t before = m_list.songs.size();
    for (ListedSong& song : page.songs) {
      // Tested before adding, so a page that ends exactly on the last permitted song does not set
      // SongBound.
      if (m_list.songs.size() == kMaxListSongs) {
        m_list.end = SongList::End::SongBound;
        break;
      }
      // The set takes its own copy of the address, so the song can be moved from afterwards. The
      // first occurrence wins.
      if (!m_songsSeen.insert(song.address).second) continue;
      m_list.songs.push_back(std::move(song));
    }
    std::optional<std::string> next;
    if (m_list.end != SongList::End::SongBound && page.nextPage && follow(*page.nextPage))
      next = std::move(page.nextPage);
    if (m_pageRead) {
      // A view into m_list.songs, good only during the call: the next page's push_back may move
      // the vector's storage.
      const std::span<const ListedSong> added = std::span(m_list.songs).subspan(before);
      m_pageRead({address, m_list.pagesRead, added.size(), added, next ? std::string_view(*next) : ""});
    }
    return next;
  }

  void failed(const std::string& address, const PageFetch& fetch) {
    m_list.end =
        fetch.failure == FetchFailure::Cancelled ? SongList::End::Cancelled : SongList::End::PageFailed;
    m_list.failedAddress = address;
    // An error answer is told by its status, whatever its body was.
    m_list.failure = isErrorAnswer(fetch.status) ? FetchFailure::None : fetch.failure;
    m_list.status = fetch.status;
    m_list.detail = fetch.detail;
  }

  SongList take() { return std::move(m_list); }

 private:
  // Whether `next` is to be fetched; sets the end when it is not.
  bool follow(const std::string& next) {
    // Asked before the page bound: a fiftieth page that links back to the first ends as PageAgain,
    // not PageBound.
    if (m_pagesSeen.contains(pageKey(next))) {
      m_list.end = SongList::End::PageAgain;
      m_list.notRead = next;
      return false;
    }
    if (m_list.pagesRead == kMaxListPages) {
      m_list.end = SongList::End::PageBound;
      m_list.notRead = next;
      return false;
    }
    return true;
  }

  // Held by reference, so the function must outlive the walk.
  const ListPageReadFunction& m_pageRead;
  SongList m_list;
  std::unordered_set<std::string> m_pagesSeen;
  std::unordered_set<std::string> m_songsSeen;
};

}  // namespace

SongList readSongList(std::string_view firstAddress, ListPage first, std::u16string_view charset,
                      const FetchOptions& options, FetchCancel* cancel,
                      const ListPageReadFunction& pageRead) {
  ListWalk walk(pageRead);
  ListPage page = std::move(first);
  std::string address(firstAddress);
  while (std::optional<std::string> next = walk.add(address, page)) {
    address = std::move(*next);
    PageFetch fetch = fetchPageSource(std::string_view(address), charset, options, cancel);
    if (fetch.failure != FetchFailure::None || isErrorAnswer(fetch.status)) {
      walk.failed(address, fetch);
      break;
    }
    // The page is read under the address it came from after redirects, while the walk remembers it
    // by the address asked for.
    page = readListPage(fetch.pageSource, fetch.finalAddress.empty() ? address : fetch.finalAddress);
  }
  return walk.take();
}

}  // namespace sorvik
