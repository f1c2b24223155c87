// The size of a download that a page started, for the question before it is
// saved: the engine tells none until the download is accepted, so its
// server is asked, off the GUI thread, while the question is open.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/view_source.h"

namespace sorvik {

class FetchCancel;

// What the lookup sends besides the address, as the window's own fetches
// send it: the browser's cookies for an address (asked on the GUI thread)
// and the proxy Qt chooses for it (asked on the lookup's thread). Either may
// be empty: no cookies, libcurl's reading of the environment.
struct FetchContext {
  std::function<std::string(const QUrl&)> cookieHeader;
  std::function<std::optional<std::string>(const QUrl&)> proxyFor;
};

// The size that an answer announces, in bytes, when it is the file the
// engine is about to save: a 200 of the same type as the engine's request
// (`mimeType`, parameters and case aside; any type when it is empty) with a
// length. -1 otherwise: an error page or a login page says nothing of the
// file's size.
qint64 announcedSize(long status, const std::optional<std::uint64_t>& length, const QString& contentType,
                     const QString& mimeType);

// One lookup, started at once: a GET of the address with the browser's User
// Agent and `context`, abandoned as soon as its head is in (announcedFile),
// on a thread of a small pool of its own. Deleting it abandons a lookup
// still running without waiting for it.
class DownloadSizeLookup : public QObject {
  Q_OBJECT
 public:
  DownloadSizeLookup(const QUrl& address, const QString& mimeType, const QString& userAgent,
                     const FetchContext& context, QObject* parent = nullptr);
  ~DownloadSizeLookup() override;

 signals:
  // Once, from the event loop: the size, or -1 when it is not known.
  void found(qint64 bytes);

 private:
  std::shared_ptr<FetchCancel> m_cancel;
  QFutureWatcher<qint64> m_watcher;
};

}  // namespace sorvik
