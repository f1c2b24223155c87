// One parse of a play page, fetched and scanned off the GUI thread.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "extract/play_page.h"
#include "net/view_source.h"

namespace sorvik {

class FetchCancel;

// What a parse found. Made on the worker thread, read on the GUI thread.
struct ParseOutcome {
  PlayPage page;       // the verdict (parsePlayPage), its page source moved out
  QString pageSource;  // the decoded page; empty without one
  QString address;     // the page's, as given: the play page of the media
};

// Starts at once: the play page parse (parsePlayPage) of `address` (as
// given) with `options` under `charset`, on a thread of Qt's global pool,
// reported on the thread that made it. Without a proxy in `options`, the
// one the browser uses (window_proxy.h) is asked for there too. The page
// is scanned before it becomes a QString, so that a huge page is copied
// once, on the worker.
// Each fetch is logged in the category "sorvik.page" (off by default:
// QT_LOGGING_RULES="sorvik.page.info=true"): address without its password,
// status, bytes, time and reason; never the cookies.
class PageParse : public QObject {
  Q_OBJECT
 public:
  PageParse(const QString& address, const QString& charset, FetchOptions options, QObject* parent = nullptr);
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
