#include "window/page_parse.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <new>
#include <string_view>
#include <utility>

#include "extract/linked_songs.h"
#include "extract/list_page.h"
#include "net/fetch_cancel.h"
#include "net/fetch_failure_text.h"
#include "save/recorded_pages.h"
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

const QString kNoMediaAddress = QStringLiteral("网页中没有找到媒体地址");

// The list that begins with the page of `outcome`, over its next pages, and
// which of its songs `savedFolder` holds already. A cancel on the way
// cancels the whole parse.
void readList(ParseOutcome& outcome, ListPage first, const QString& charset, const FetchOptions& options,
              const QString& savedFolder, FetchCancel* cancel) {
  const std::string address =
      outcome.page.finalAddress.empty() ? outcome.address.toStdString() : outcome.page.finalAddress;
  outcome.list =
      readSongList(address, std::move(first), view(charset), options, cancel, [](const ListPageRead& read) {
        qCInfo(lcPage).noquote() << "list page" << read.number
                                 << loggable(QString::fromStdString(std::string(read.address))) << "songs"
                                 << read.songsAdded;
      });
  if (!savedFolder.isEmpty() && outcome.list->end != SongList::End::Cancelled) {
    const auto saved = recordedReferrers(savedFolder.toStdString(), [cancel] { return cancel->cancelled(); });
    for (const ListedSong& song : outcome.list->songs)
      outcome.savedAlready.push_back(isRecordedReferrer(saved, song.address));
  }
  if (cancel->cancelled()) {
    outcome.list.reset();
    outcome.savedAlready.clear();
    outcome.page.outcome = PlayPage::Outcome::Cancelled;
    outcome.page.failure = FetchFailure::Cancelled;
  }
}

ParseOutcome parse(const QString& address, const QString& charset, const FetchOptions& options,
                   const QString& savedFolder, FetchCancel* cancel) {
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
  if (std::optional<ListPage> first = listPageOf(outcome.page, address.toStdString()))
    readList(outcome, std::move(*first), charset, withProxy, savedFolder, cancel);
  else
    outcome.linkedSongs = linkedSongCount(outcome.page, address.toStdString());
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

QString parseFailureText(const ParseOutcome& outcome) {
  const PlayPage& page = outcome.page;
  switch (page.outcome) {
    case PlayPage::Outcome::ErrorAnswer:
      return QString::fromStdString(errorAnswerText(page.status));
    case PlayPage::Outcome::NoMedia:
      return kNoMediaAddress + QString::fromStdString(linkedSongsNote(outcome.linkedSongs));
    case PlayPage::Outcome::UnsafeMedia:
      return QString::fromUtf8(mediaAddressFaultText(page.mediaFault));
    default:
      return QString::fromUtf8(fetchFailureText(page.failure));
  }
}

PageParse::PageParse(const QString& address, const QString& charset, FetchOptions options,
                     QString savedFolder, QObject* parent)
    : QObject(parent), m_cancel(std::make_shared<FetchCancel>()) {
  connect(&m_watcher, &QFutureWatcher<ParseOutcome>::finished, this,
          [this] { emit finished(m_watcher.result()); });
  // The worker holds copies of everything and its own share of the cancel
  // flag, so that it may outlive this object.
  m_watcher.setFuture(QtConcurrent::run(
      [address, charset, options = std::move(options), savedFolder = std::move(savedFolder),
       cancel = m_cancel] { return parse(address, charset, options, savedFolder, cancel.get()); }));
}

PageParse::~PageParse() {
  m_watcher.disconnect(this);
  m_cancel->cancel();
}

void PageParse::cancel() { m_cancel->cancel(); }

}  // namespace sorvik
