#include "window/page_parse.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <new>
#include <string_view>
#include <utility>

#include "extract/page_title.h"
#include "extract/scan.h"
#include "net/fetch_cancel.h"
#include "net/fetch_failure_text.h"

namespace sorvik {

namespace {

Q_LOGGING_CATEGORY(lcPage, "sorvik.page", QtWarningMsg)

std::u16string_view view(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// The address as a log may show it: a password in it is left out.
QString loggable(const QString& address) {
  const QUrl url(address);
  return url.isValid() ? url.toDisplayString(QUrl::RemovePassword) : QStringLiteral("(invalid address)");
}

void logFetch(const QString& address, const PageFetch& fetch, qint64 elapsedMs) {
  qCInfo(lcPage).noquote() << "GET" << loggable(address) << "status" << fetch.status << "bytes"
                           << fetch.bodyBytes << "ms" << elapsedMs << "outcome"
                           << QLatin1String(fetchFailureName(fetch.failure))
                           << QString::fromStdString(fetch.detail);
}

ParseOutcome parse(const QString& address, const QString& charset, const FetchOptions& options,
                   FetchCancel* cancel) {
  ParseOutcome outcome;
  outcome.address = address;
  try {
    QElapsedTimer clock;
    clock.start();
    // The page is scanned as it arrives.
    WorksUrlScan scan;
    PageFetch fetch = fetchPageSource(view(address), view(charset), options, cancel,
                                      [&scan](std::u16string_view soFar) { scan.update(soFar); });
    logFetch(address, fetch, clock.elapsed());
    outcome.failure = fetch.failure;
    outcome.status = fetch.status;
    if (fetch.failure != FetchFailure::None) return outcome;
    if (const std::optional<std::u16string> media = scan.finish(fetch.pageSource)) {
      outcome.mediaAddress = QString::fromStdU16String(*media);
      outcome.mediaFault = checkMediaAddress(outcome.mediaAddress->toStdString()).fault;
      if (const std::optional<std::u16string> title = pageTitle(fetch.pageSource))
        outcome.title = QString::fromStdU16String(*title);
    }
    outcome.pageSource = QString::fromStdU16String(fetch.pageSource);
  } catch (const std::bad_alloc&) {
    // A page too large for the memory left: as good as a failed fetch.
    outcome = ParseOutcome{};
    outcome.failure = FetchFailure::OutOfMemory;
    outcome.address = address;
  }
  return outcome;
}

}  // namespace

PageParse::PageParse(const QString& address, const QString& charset, FetchOptions options, QObject* parent)
    : QObject(parent), m_cancel(std::make_shared<FetchCancel>()) {
  connect(&m_watcher, &QFutureWatcher<ParseOutcome>::finished, this,
          [this] { emit finished(m_watcher.result()); });
  // The worker holds copies of everything and its own share of the cancel
  // flag, so that it may outlive this object.
  m_watcher.setFuture(QtConcurrent::run([address, charset, options = std::move(options), cancel = m_cancel] {
    return parse(address, charset, options, cancel.get());
  }));
}

PageParse::~PageParse() {
  m_watcher.disconnect(this);
  m_cancel->cancel();
}

void PageParse::cancel() { m_cancel->cancel(); }

}  // namespace sorvik
