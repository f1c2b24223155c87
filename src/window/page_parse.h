// One parse of a play page, fetched and scanned off the GUI thread.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "extract/media_address.h"
#include "net/view_source.h"

namespace sorvik {

class FetchCancel;

// What a parse found. Made on the worker thread, read on the GUI thread.
struct ParseOutcome {
  // None when the fetch gave a page source; otherwise why it gave none.
  FetchFailure failure = FetchFailure::Cancelled;
  long status = 0;  // the last response's HTTP status; 0 when none arrived
  QString pageSource;  // the decoded page; empty without one
  // The media address that the scan cut out of the page source, when it hit,
  // and why it would not be downloaded (checkMediaAddress).
  std::optional<QString> mediaAddress;
  MediaAddressFault mediaFault = MediaAddressFault::None;
  // The page's title, which a download of its media is named after; empty
  // when the page has none.
  QString title;
  QString address;  // the page's, as given: the play page of the media
};

// Starts at once: fetches `address` (as given) with `options` and decodes it
// under `charset` on a thread of Qt's global pool, scans the page source
// there, and reports on the thread that made it. The page is scanned before
// it becomes a QString, so that a huge page is copied once, on the worker.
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
  // soon as it wakes, and finished() follows with FetchFailure::Cancelled.
  void cancel();

 signals:
  // Once, from the event loop, after the worker is done.
  void finished(const ParseOutcome& outcome);

 private:
  std::shared_ptr<FetchCancel> m_cancel;
  QFutureWatcher<ParseOutcome> m_watcher;
};

}  // namespace sorvik
