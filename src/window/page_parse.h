// One parse of a play page, fetched and scanned off the GUI thread.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extract/play_page.h"
#include "extract/song_list.h"
#include "net/view_source.h"

namespace sorvik {

class FetchCancel;

// What a parse found. Made on the worker thread, read on the GUI thread.
struct ParseOutcome {
  PlayPage page;       // the verdict (parsePlayPage), its page source moved out
  QString pageSource;  // the decoded page; empty without one
  QString address;     // the page's, as given: the play page of the media
  // A page read as a list of songs (listPageOf): the songs of all its pages
  // (readSongList), and for each whether a file in the folder looked
  // through was saved from its play page (recordedReferrers).
  std::optional<SongList> list;
  std::vector<bool> savedAlready;
  // A page without a media address that is no list: the songs it links to
  // (linkedSongCount).
  std::size_t linkedSongs = 0;
};

// Why a parse found nothing to download, in the words that follow
// "解析失败：" ("网页中没有找到媒体地址（本页链接了 2 首歌曲）").
QString parseFailureText(const ParseOutcome& outcome);

// Starts at once: the play page parse (parsePlayPage) of `address` (as
// given) with `options` under `charset`, on a thread of Qt's global pool,
// reported on the thread that made it. Without a proxy in `options`, the
// one the browser uses (window_proxy.h) is asked for there too. The page
// is scanned before it becomes a QString, so that a huge page is copied
// once, on the worker. A page that is a list of songs is followed through
// its next pages on the same worker, and `savedFolder` (when given) looked
// through for the songs saved already; the cancel ends that too.
// Each fetch is logged in the category "sorvik.page" (off by default:
// QT_LOGGING_RULES="sorvik.page.info=true"): address without its password,
// status, bytes, time and reason; never the cookies.
class PageParse : public QObject {
  Q_OBJECT
 public:
  PageParse(const QString& address, const QString& charset, FetchOptions options, QString savedFolder = {},
            QObject* parent = nullptr);
  // Cancels a fetch still running, without waiting for its thread: what it
  // finds later is dropped.
  ~PageParse() override;

  // Abandons the fetch, in any phase (see FetchCancel): the worker ends as
  // soon as it wakes, and finished() follows with PlayPage::Outcome::Cancelled.
  void cancel();

 signals:
  // Once, from the event loop, after the worker is done.
  void finished(const ParseOutcome& outcome);

 private:
  std::shared_ptr<FetchCancel> m_cancel;
  QFutureWatcher<ParseOutcome> m_watcher;
};

}  // namespace sorvik
