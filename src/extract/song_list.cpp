#include "extract/song_list.h"

#include <unordered_set>
#include <utility>

#include "net/fetch_failure_text.h"
#include "text/url_parts.h"

namespace sorvik {
namespace {

class ListWalk {
 public:
  explicit ListWalk(const ListPageReadFunction& pageRead) : m_pageRead(pageRead) {}

  // Takes the songs of one page; false once the song bound is reached.
  bool add(std::string_view address, ListPage& page) {
    m_pagesSeen.insert(pageKey(address));
    ++m_list.pagesRead;
    std::size_t added = 0;
    for (ListedSong& song : page.songs) {
      if (m_list.songs.size() == kMaxListSongs) {
        m_list.end = SongList::End::SongBound;
        break;
      }
      if (!m_songsSeen.insert(song.address).second) continue;
      m_list.songs.push_back(std::move(song));
      ++added;
    }
    if (m_pageRead) m_pageRead({address, m_list.pagesRead, added});
    return m_list.end != SongList::End::SongBound;
  }

  // Whether `next` is to be fetched; sets the end when it is not.
  bool follow(const std::string& next) {
    if (m_pagesSeen.contains(pageKey(next))) {
      m_list.end = SongList::End::PageAgain;
      return false;
    }
    if (m_list.pagesRead == kMaxListPages) {
      m_list.end = SongList::End::PageBound;
      return false;
    }
    return true;
  }

  void failed(const std::string& address, const PageFetch& fetch) {
    m_list.end =
        fetch.failure == FetchFailure::Cancelled ? SongList::End::Cancelled : SongList::End::PageFailed;
    m_list.failedAddress = address;
    // An error answer is told by its status, whatever its body was.
    m_list.failure = isErrorAnswer(fetch.status) ? FetchFailure::None : fetch.failure;
    m_list.status = fetch.status;
  }

  SongList take() { return std::move(m_list); }

 private:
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
  while (walk.add(address, page) && page.nextPage && walk.follow(*page.nextPage)) {
    address = std::move(*page.nextPage);
    PageFetch fetch = fetchPageSource(std::string_view(address), charset, options, cancel);
    if (fetch.failure != FetchFailure::None || isErrorAnswer(fetch.status)) {
      walk.failed(address, fetch);
      break;
    }
    page = readListPage(fetch.pageSource, fetch.finalAddress.empty() ? address : fetch.finalAddress);
  }
  return walk.take();
}

}  // namespace sorvik
