// The list pages of a run (extract/list_page.h): a page given to sorvik-get
// that turned out a list is read through on its reading thread, one list
// page at a time (extract/song_list.h), and each page's songs are handed to
// the run as the page comes, to be read and saved as pages given one by one
// are. Here too: the run's pages each once, the songs of a list in its place
// for --print's order, and the words for the list pages.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extract/list_page.h"
#include "extract/song_list.h"

namespace sorvik::cli {

// One step of a list's reading: a list page read, or (ended) the end.
struct ListPart {
  std::string address;            // the list page read
  std::size_t number = 0;         // 1 for the list's first page
  std::vector<ListedSong> songs;  // the songs not on the list's earlier pages
  std::string next;               // the list page fetched next; empty when none
  std::optional<SongList> ended;  // the last step: how the list ended (its songs not repeated)
};
using ListPartFunction = std::function<void(ListPart)>;

// Reads the list that begins with `first` (read at `address` already): each
// page, the first included, handed to `part` as it comes, then its end.
// Waits for the network; `cancel` ends it in any phase (the end is then
// SongList::End::Cancelled).
void readListPages(const std::string& address, ListPage first, std::u16string_view charset,
                   const FetchOptions& options, FetchCancel* cancel, const ListPartFunction& part);

// "列表页 2：address，新增 12 首歌曲", with "（另有 3 首已列出）" for songs of the
// page that the run holds already from elsewhere.
std::string listPageLine(const ListPart& part, std::size_t added);
// What a list's end is said as: nothing for its last page or a cancel, a
// note for a loop and the bounds, and for a next page that failed a line
// "失败：列表页 3：…" (the caller counts it as failed).
std::optional<std::string> listEndLine(const SongList& ended);

// The pages of one run, on the run's thread: each page once (pageKey), the
// lists among them, and the order in which --print gives their lines. A
// list's songs take its place; a song listed in several places has its line
// in the first of them in the order of the run, whichever was read first,
// so that the lines come in the same order on every run.
class ListPages {
 public:
  // A page as the run lists it (each once already, listedOnce), at `index`;
  // `printed`: it has a line of --print.
  void listed(std::size_t index, const std::string& address, bool printed);
  // Page `list` is a list: its songs take its place in the order.
  void becameList(std::size_t list);
  // Whether `song` of list `list` is new to the run; when it is, it is
  // taken as page `index`, with a line of --print when `printed`.
  bool takeSong(std::size_t list, const ListedSong& song, std::size_t index, bool printed);
  // List `list` has ended: no more songs come in its place.
  void ended(std::size_t list);

  bool isList(std::size_t index) const { return m_lists.contains(index); }
  std::size_t lists() const { return m_lists.size(); }
  // The page's name as its list gave it (UTF-8), empty for none.
  std::string nameOf(std::size_t index) const;

  // The pages whose --print lines are due now, in order: those up to the
  // first that `ready` says is not, or a list that has not ended. Each is
  // handed out once.
  std::vector<std::size_t> due(const std::function<bool(std::size_t)>& ready);

 private:
  // A page of the order, or a list and its songs so far.
  struct Slot {
    std::size_t page = 0;
    bool list = false;
    bool ended = false;
    std::vector<std::size_t> songs;  // some may have moved to an earlier slot since
  };
  bool placedIn(std::size_t page, std::size_t slot) const;

  std::unordered_map<std::string, std::size_t> m_pageOfKey;
  std::unordered_set<std::size_t> m_lists;
  std::unordered_map<std::size_t, std::string> m_names;
  std::unordered_map<std::size_t, std::size_t> m_slotOf;  // of a page with a line
  std::vector<Slot> m_slots;
  std::size_t m_dueSlot = 0;
  std::size_t m_dueSong = 0;  // in a list's slot
};

}  // namespace sorvik::cli
