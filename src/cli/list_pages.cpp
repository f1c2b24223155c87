/*
 * Turns the reading of a song list into parts the run can take one at a time, words each page and
 * ending in Chinese, and keeps the order of the --print lines. For the order, a printed page gets
 * a slot, and a page that proves to be a list collects its songs in that slot. The slot a page
 * belongs to now is the one m_slotOf names; older entries in a slot's songs may be stale and are
 * passed over. A cursor over the slots hands out lines as far as they are ready.
 */
#include "cli/list_pages.h"

#include <utility>

#include "cli/shown_text.h"
#include "net/fetch_failure_text.h"
#include "net/fetch_reason.h"
#include "text/url_parts.h"
#include "text/utf.h"

namespace sorvik::cli {
namespace {

constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

}  // namespace

void readListPages(const std::string& address, ListPage first, std::u16string_view charset,
                   const FetchOptions& options, FetchCancel* cancel, const ListPartFunction& part) {
  SongList list =
      readSongList(address, std::move(first), charset, options, cancel, [&](const ListPageRead& read) {
        part({std::string(read.address),
              read.number,
              {read.songs.begin(), read.songs.end()},
              std::string(read.next),
              std::nullopt});
      });
  // The last part carries only how the list ended, so a receiver tells it from a page by `ended`
  // being set.
  list.songs.clear();  // handed over page by page already
  ListPart end;
  end.ended = std::move(list);
  part(std::move(end));
}

std::string listPageLine(const ListPart& part, std::size_t added) {
  std::string line = "列表页 " + std::to_string(part.number) + "：" + shownText(part.address) + "，新增 " +
                     std::to_string(added) + " 首歌曲";
  // The sizes are unsigned: the test also keeps the subtraction from wrapping round.
  if (part.songs.size() > added)
    line += "（另有 " + std::to_string(part.songs.size() - added) + " 首已列出）";
  return line;
}

std::optional<std::string> listEndLine(const SongList& ended) {
  using End = SongList::End;
  switch (ended.end) {
    case End::LastPage:
    case End::Cancelled:
      return std::nullopt;
    case End::PageAgain:
      return "列表的下一页是已读过的列表页，到此为止：" + shownText(ended.notRead);
    case End::PageBound:
      return "列表已读到 " + std::to_string(kMaxListPages) + " 页的上限，其后的列表页不再读取：" +
             shownText(ended.notRead);
    case End::SongBound:
      return "列表已达 " + std::to_string(kMaxListSongs) + " 首歌曲的上限，其余的歌曲不再读取";
    case End::PageFailed:
      break;
  }
  // An error answer is told by its status, its body empty or not, as a
  // play page's is.
  const bool errorAnswer = isErrorAnswer(ended.status) &&
                           (ended.failure == FetchFailure::None || ended.failure == FetchFailure::EmptyBody);
  const std::string reason =
      errorAnswer ? errorAnswerText(ended.status) : failureReason(ended.failure, ended.detail);
  // The failed page comes after those read: with pagesRead 2 the line names page 3 and says the
  // songs of the first 2 are still read.
  return "失败：列表页 " + std::to_string(ended.pagesRead + 1) + "：" + shownText(ended.failedAddress) +
         "：无法获取网页：" + shownText(reason) + "（前 " + std::to_string(ended.pagesRead) +
         " 页的歌曲照常读取）";
}

void ListPages::listed(std::size_t index, const std::string& address, bool printed) {
  // The first index given for a key stays; a later page with the same key does not replace it.
  m_pageOfKey.try_emplace(pageKey(address), index);
  if (!printed) return;
  m_slotOf[index] = m_slots.size();
  m_slots.push_back({index, false, false, {}});
}

void ListPages::becameList(std::size_t list) {
  m_lists.insert(list);
  if (const auto slot = m_slotOf.find(list); slot != m_slotOf.end()) m_slots[slot->second].list = true;
}

// On false, `index` has not been used and the name the list gave is dropped. Example: pages 0 and
// 1 have slots 0 and 1, and list 0 names page 1. m_slotOf[1] goes from 1 to 0 and page 1 joins
// slot 0's songs; its old slot stays, since removing it would shift the later slot numbers.
bool ListPages::takeSong(std::size_t list, const ListedSong& song, std::size_t index, bool printed) {
  const auto listSlot = m_slotOf.find(list);
  const auto [known, isNew] = m_pageOfKey.try_emplace(song.address, index);  // pageKey's form already
  if (!isNew) {
    // Listed later in the run's order but read first: its line moves here.
    // It cannot be due yet: its slot comes after this list, which is open.
    const auto songSlot = m_slotOf.find(known->second);
    if (listSlot != m_slotOf.end() && songSlot != m_slotOf.end() && songSlot->second > listSlot->second) {
      songSlot->second = listSlot->second;
      m_slots[listSlot->second].songs.push_back(known->second);
    }
    return false;
  }
  if (!song.name.empty()) m_names[index] = utf16ToUtf8(song.name);
  // A list without a slot gives its songs none either, even when `printed` is set.
  if (printed && listSlot != m_slotOf.end()) {
    m_slotOf[index] = listSlot->second;
    m_slots[listSlot->second].songs.push_back(index);
  }
  return true;
}

void ListPages::ended(std::size_t list) {
  if (const auto slot = m_slotOf.find(list); slot != m_slotOf.end()) m_slots[slot->second].ended = true;
}

std::string ListPages::nameOf(std::size_t index) const {
  const auto name = m_names.find(index);
  return name == m_names.end() ? std::string() : name->second;
}

bool ListPages::placedIn(std::size_t page, std::size_t slot) const {
  const auto place = m_slotOf.find(page);
  return place != m_slotOf.end() && place->second == slot;
}

// Both cursors outlast the call, so the next one resumes at the page that was not ready, or at
// songs added to an open list since.
std::vector<std::size_t> ListPages::due(const std::function<bool(std::size_t)>& ready) {
  std::vector<std::size_t> pages;
  for (; m_dueSlot < m_slots.size(); ++m_dueSlot) {
    const Slot& slot = m_slots[m_dueSlot];
    if (!slot.list) {
      if (!placedIn(slot.page, m_dueSlot)) continue;  // its line went to an earlier list
      if (!ready(slot.page)) break;
      pages.push_back(slot.page);
      continue;
    }
    for (; m_dueSong < slot.songs.size(); ++m_dueSong) {
      const std::size_t song = slot.songs[m_dueSong];
      if (!placedIn(song, m_dueSlot)) continue;
      if (!ready(song)) break;
      pages.push_back(song);
    }
    // An open list holds back the slots after it even when its songs so far are all handed out, as
    // more may come.
    if (m_dueSong < slot.songs.size() || !slot.ended) break;
    m_dueSong = 0;
  }
  return pages;
}

}  // namespace sorvik::cli
