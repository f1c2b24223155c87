#include "browser/download_manager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <memory>

#include "browser/cancel_question.h"
#include "browser/download_names.h"
#include "browser/download_window.h"
#include "browser/save_question.h"

namespace sorvik {

namespace {

using Request = QWebEngineDownloadRequest;

const QString kTagPrefix = QStringLiteral("sorvik-save-");

SaveEnd::Outcome outcomeOf(MediaDownload::State state) {
  switch (state) {
    case MediaDownload::State::Completed:
      return SaveEnd::Outcome::Saved;
    case MediaDownload::State::Cancelled:
      return SaveEnd::Outcome::Cancelled;
    default:
      return SaveEnd::Outcome::Failed;
  }
}

// How soon after a question closes a request of the same page counts as one
// held back while it was open, unless the user pressed a key or a mouse
// button meanwhile.
constexpr qint64 kQueuedBehindQuestionMs = 1000;

}  // namespace

DownloadManager::DownloadManager(QWebEngineProfile* profile, QString directory, DownloadBounds bounds,
                                 QObject* parent)
    : QObject(parent),
      m_directory(directory.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                                      : std::move(directory)),
      m_bounds(bounds),
      m_profile(profile) {
  m_clock.start();
  connect(profile, &QWebEngineProfile::downloadRequested, this, &DownloadManager::start);
}

DownloadManager::~DownloadManager() {
  // Each one still active cancels its request and removes its partial files.
  qDeleteAll(std::exchange(m_active, {}));
  for (const QPointer<DownloadWindow>& window : std::as_const(m_windows)) delete window;
}

QList<DownloadWindow*> DownloadManager::windows() const {
  QList<DownloadWindow*> open;
  for (const QPointer<DownloadWindow>& window : m_windows)
    if (window) open.append(window);
  return open;
}

int DownloadManager::activeCount() const { return int(m_active.size()); }

DownloadPlace DownloadManager::place() const {
  return {m_directory, m_bounds, [this] { return namesInUse(); }};
}

QSet<QString> DownloadManager::namesInUse() const {
  QSet<QString> names;
  for (const MediaDownload* download : m_active)
    if (!download->finalName().isEmpty()) names.insert(download->finalName());
  return names;
}

void DownloadManager::add(MediaDownload* download) {
  m_active.append(download);
  connect(download, &MediaDownload::started, this, &DownloadManager::downloadStarted);
  connect(download, &MediaDownload::finished, this, &DownloadManager::downloadFinished);
  connect(download, &MediaDownload::ended, this, [this](MediaDownload* over) {
    m_active.removeOne(over);
    if (!over->hasRequest()) m_abandoned.insert(over->tag());
    over->deleteWhenSettled();
  });
  DownloadWindow* window = download->window();
  // One without a progress window is a song of a list, which tells how its
  // run ended once for all its songs (reportListEnd).
  if (!window) return;
  // The status that follows the end is the download's last (statusChanged).
  connect(download, &MediaDownload::statusChanged, this, [this, download] {
    const MediaDownload::Status& status = download->status();
    if (status.isActive()) return;
    emit saveEnded({SaveEnd::Kind::Download, outcomeOf(status.state), status.fileName, download->directory(),
                    status.reason});
  });
  // The choice made in one window holds for the next ones of this run.
  window->setClosesWhenDone(m_closeWhenDone);
  connect(window, &DownloadWindow::closesWhenDoneToggled, this,
          [this](bool closes) { m_closeWhenDone = closes; });
  connect(window, &DownloadWindow::audioSaveEnded, this, &DownloadManager::saveEnded);
  m_windows.append(window);
  window->show();
}

MediaDownload* DownloadManager::saveMedia(QWebEnginePage* page, const QUrl& address, const QString& title,
                                          const QUrl& playPage, MediaDownload::ProgressWindow window) {
  // Unique in the process: the engine may still raise the request of a save
  // that a manager before this one gave up.
  static quint64 saves = 0;
  const QString tag = kTagPrefix + QString::number(++saves);
  // The name the file would have from what is known before the answer.
  auto* download = new MediaDownload(place(), downloadFileName(title, address.fileName(), QString()), tag,
                                     page, title, playPage.isEmpty() ? page->url() : playPage, window, this);
  add(download);
  QUrl tagged = address;
  tagged.setFragment(tag);
  page->download(tagged);
  return download;
}

MediaDownload* DownloadManager::claimWaiting(const Request* request) const {
  const QUrl url = request->url();
  for (MediaDownload* download : m_active)
    if (!download->hasRequest() && url.fragment() == download->tag()) return download;
  // A redirect to an address with a fragment of its own replaces the tag, and
  // one to a local file may drop it: such a request belongs to the oldest
  // save of its page.
  const bool tagLost = (url.hasFragment() && !url.fragment().startsWith(kTagPrefix)) || url.isLocalFile();
  if (!tagLost) return nullptr;
  for (MediaDownload* download : m_active)
    if (!download->hasRequest() && download->page() && download->page() == request->page()) return download;
  return nullptr;
}

MediaDownload* DownloadManager::restarted(quint32 id) const {
  for (MediaDownload* download : m_active)
    if (download->hasRequest() && download->requestId() == id) return download;
  return nullptr;
}

void DownloadManager::start(Request* request) {
  if (request->state() != Request::DownloadRequested) return;
  request->setDownloadDirectory(m_directory);

  if (MediaDownload* download = restarted(request->id())) {
    download->restart(request);
    return;
  }
  if (m_abandoned.remove(request->url().fragment())) {
    request->cancel();
    return;
  }

  MediaDownload* download = claimWaiting(request);
  if (!download) {
    // The request of a save that this manager does not know (one given up by
    // a manager before it) is dropped, never saved as the page's.
    if (request->url().fragment().startsWith(kTagPrefix)) {
      request->cancel();
      return;
    }
    // A local file is refused by the download, unasked.
    if (!request->url().isLocalFile() && !askToSave(request)) return;
    download =
        new MediaDownload(place(), cleanedFileName(serverFileName(request->suggestedFileName())), this);
    add(download);
    emit pageDownloadAdded(download);
  }
  download->take(request);
}

// One question at a time: what the page asks for while it is open is
// refused, and the open question says so. The engine waits for the answer (a
// request not accepted before its signal returns is cancelled) and holds the
// page's further requests back meanwhile: those that come right after the
// question closed were made while it was open, and are refused as well.
bool DownloadManager::askToSave(Request* request) {
  const bool queuedBehind = m_questionPage && m_questionPage == request->page() &&
                            now() - m_questionClosedMs < kQueuedBehindQuestionMs;
  if (m_saveQuestion || queuedBehind) {
    if (m_saveQuestion) m_saveQuestion->addRefused();
    if (queuedBehind) m_questionClosedMs = now();  // a burst is refused whole
    request->cancel();
    return false;
  }
  QString host = request->url().host();
  if (host.isEmpty() && request->page()) host = request->page()->url().host();
  SaveQuestion question(cleanedFileName(serverFileName(request->suggestedFileName())), request->totalBytes(),
                        host);
  // The engine tells no size before the download is accepted: its server is
  // asked meanwhile (a page's own blob: or data: has none to ask).
  std::unique_ptr<DownloadSizeLookup> size;
  const QString scheme = request->url().scheme();
  if (request->totalBytes() < 0 && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
    question.lookingUpSize();
    size = std::make_unique<DownloadSizeLookup>(request->url(), request->mimeType(),
                                                m_profile->httpUserAgent(), m_fetchContext);
    connect(size.get(), &DownloadSizeLookup::found, &question, &SaveQuestion::setSize);
  }
  m_saveQuestion = &question;
  const QPointer<Request> asked = request;
  const bool save = question.ask();
  m_saveQuestion = nullptr;
  m_questionPage = asked ? asked->page() : nullptr;
  m_questionClosedMs = now();
  if (m_questionPage) qApp->installEventFilter(this);
  if (save && asked && asked->state() == Request::DownloadRequested) return true;
  if (asked) asked->cancel();
  return false;
}

// Input from the user after a question: what the page asks for next is
// the user's doing again, and asked about.
bool DownloadManager::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::TouchBegin) {
    m_questionPage = nullptr;
    qApp->removeEventFilter(this);
  }
  return QObject::eventFilter(watched, event);
}

bool DownloadManager::confirmQuit(QWidget* parent) {
  if (m_active.isEmpty()) return true;
  const QString question =
      m_active.size() == 1 ? QStringLiteral("还有 1 个下载没有完成。退出会取消它，并删除未完成的文件。")
                           : QStringLiteral("还有 %1 个下载没有完成。退出会取消它们，并删除未完成的文件。")
                                 .arg(m_active.size());
  if (!askToCancelDownloads(parent, question)) return false;
  cancelAll();
  return true;
}

void DownloadManager::cancelAll() {
  QList<QPointer<Request>> cancelled;
  QStringList partials;
  const QList<MediaDownload*> active = m_active;
  for (MediaDownload* download : active) {
    if (download->request()) cancelled.append(download->request());
    if (!download->partialName().isEmpty()) partials.append(download->partialName());
    download->cancelNow();
  }
  // The engine writes and removes its files on a thread of its own: only
  // once it has confirmed each cancellation is nothing more going to appear.
  const QDeadlineTimer deadline(5000);
  auto pending = [&cancelled] {
    for (const QPointer<Request>& request : cancelled)
      if (request && request->state() != Request::DownloadCancelled) return true;
    return false;
  };
  while (pending() && !deadline.hasExpired()) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  for (const QString& partial : std::as_const(partials)) removePartialFiles(m_directory, partial);
}

}  // namespace sorvik
