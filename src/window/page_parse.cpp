#include "window/page_parse.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <new>
#include <string_view>
#include <utility>

#include "net/fetch_cancel.h"
#include "net/fetch_failure_text.h"
#include "window/window_proxy.h"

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

void logFetch(const QString& address, const PlayPage& page, qint64 elapsedMs) {
  qCInfo(lcPage).noquote() << "GET" << loggable(address) << "status" << page.status << "bytes"
                           << page.bodyBytes << "ms" << elapsedMs << "outcome"
                           << QLatin1String(fetchFailureName(page.failure))
                           << QString::fromStdString(page.detail);
}

ParseOutcome parse(const QString& address, const QString& charset, const FetchOptions& options,
                   FetchCancel* cancel) {
  ParseOutcome outcome;
  outcome.address = address;
  QElapsedTimer clock;
  clock.start();
  // The browser's proxy (see window_proxy.h), asked here: a desktop's PAC
  // file or WPAD may take a while to answer.
  FetchOptions withProxy = options;
  if (!withProxy.proxy) withProxy.proxy = fetchProxyFor(QUrl(address));
  outcome.page = parsePlayPage(view(address), view(charset), withProxy, cancel);
  logFetch(address, outcome.page, clock.elapsed());
  try {
    outcome.pageSource = QString::fromStdU16String(outcome.page.pageSource);
  } catch (const std::bad_alloc&) {
    // A page too large for the memory left: as good as a failed fetch.
    outcome.page = PlayPage{};
    outcome.page.failure = FetchFailure::OutOfMemory;
  }
  outcome.page.pageSource = std::u16string();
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
