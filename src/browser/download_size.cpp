#include "browser/download_size.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "net/announced_length.h"
#include "net/fetch_cancel.h"

namespace sorvik {

namespace {

// Lookups wait on the network: a pool of their own, which lives to the end
// and is never waited for (a server that never answers holds a thread until
// the fetch's bounds end it, never the program).
QThreadPool& lookupPool() {
  static QThreadPool* const threads = [] {
    auto* made = new QThreadPool;
    made->setMaxThreadCount(2);
    return made;
  }();
  return *threads;
}

QString typeOnly(const QString& type) { return type.section(QLatin1Char(';'), 0, 0).trimmed().toLower(); }

}  // namespace

qint64 announcedSize(long status, const std::optional<std::uint64_t>& length, const QString& contentType,
                     const QString& mimeType) {
  if (status != 200 || !length || *length > std::uint64_t(std::numeric_limits<qint64>::max())) return -1;
  if (!mimeType.isEmpty() && typeOnly(contentType) != typeOnly(mimeType)) return -1;
  return qint64(*length);
}

DownloadSizeLookup::DownloadSizeLookup(const QUrl& address, const QString& mimeType, const QString& userAgent,
                                       const FetchContext& context, QObject* parent)
    : QObject(parent), m_cancel(std::make_shared<FetchCancel>()) {
  FetchOptions options;
  options.userAgent = userAgent.toStdString();
  if (context.cookieHeader) options.cookieHeader = context.cookieHeader(address);
  connect(&m_watcher, &QFutureWatcher<qint64>::finished, this, [this] { emit found(m_watcher.result()); });
  // Only values and the shared cancel go to the thread: it may outlive this object.
  m_watcher.setFuture(QtConcurrent::run(
      &lookupPool(), [cancel = m_cancel, address, mimeType, options, proxyFor = context.proxyFor]() mutable {
        if (proxyFor) options.proxy = proxyFor(address);
        const std::string url = address.toString(QUrl::FullyEncoded).toStdString();
        const AnnouncedFile file = announcedFile(url, options, *cancel);
        return announcedSize(file.status, file.length, QString::fromStdString(file.contentType), mimeType);
      }));
}

DownloadSizeLookup::~DownloadSizeLookup() { m_cancel->cancel(); }

}  // namespace sorvik
