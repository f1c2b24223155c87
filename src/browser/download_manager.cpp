#include "browser/download_manager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "browser/cancel_question.h"
#include "browser/download_failure.h"
#include "browser/download_names.h"
#include "browser/download_window.h"
#include "browser/save_question.h"
#include "naming/file_name.h"

namespace sorvik {

namespace {

using Request = QWebEngineDownloadRequest;

const QString kTagPrefix = QStringLiteral("sorvik-save-");

// How soon after a question closes a request of the same page counts as one
// held back while it was open, unless the user pressed a key or a mouse
// button meanwhile.
constexpr qint64 kQueuedBehindQuestionMs = 1000;

bool isWebAddress(const QUrl& url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

bool hasEnded(const Request* download) {
  return !download || download->isFinished() || download->state() == Request::DownloadInterrupted;
}

}  // namespace

DownloadManager::DownloadManager(QWebEngineProfile* profile, QString directory, DownloadBounds bounds,
                                 QObject* parent)
    : QObject(parent),
      m_directory(directory.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                                      : std::move(directory)),
      m_bounds(bounds) {
  m_clock.start();
  m_watch.setInterval(100);
  connect(&m_watch, &QTimer::timeout, this, &DownloadManager::checkBounds);
  connect(profile, &QWebEngineProfile::downloadRequested, this, &DownloadManager::start);
}

DownloadManager::~DownloadManager() {
  for (const Entry& entry : std::as_const(m_entries)) {
    if (entry.download) {
      disconnect(entry.download, nullptr, this, nullptr);
      entry.download->cancel();
    }
    if (!entry.partialName.isEmpty()) removePartialFiles(entry.partialName);
  }
  for (const QPointer<DownloadWindow>& window : std::as_const(m_windows)) delete window;
}

QList<DownloadWindow*> DownloadManager::windows() const {
  QList<DownloadWindow*> open;
  for (const QPointer<DownloadWindow>& window : m_windows)
    if (window) open.append(window);
  return open;
}

int DownloadManager::activeCount() const { return int(m_entries.size()); }

QString DownloadManager::partialFileName(const QString& fileName) {
  return fileName + QStringLiteral(".part");
}

QString DownloadManager::uniqueFileName(const QString& directory, const QString& suggestedName,
                                        const QSet<QString>& taken) {
  const QString name = cleanedFileName(suggestedName);
  const QDir dir(directory);
  auto isFree = [&](const QString& candidate) {
    return !taken.contains(candidate) && !QFileInfo::exists(dir.filePath(candidate)) &&
           !QFileInfo::exists(dir.filePath(partialFileName(candidate)));
  };
  if (isFree(name)) return name;
  const std::string utf8 = name.toStdString();
  for (int n = 1;; ++n) {
    const QString candidate = QString::fromStdString(numberedFileName(utf8, n));
    if (isFree(candidate)) return candidate;
  }
}

QSet<QString> DownloadManager::namesInUse() const {
  QSet<QString> names;
  for (const Entry& entry : m_entries)
    if (!entry.finalName.isEmpty()) names.insert(entry.finalName);
  return names;
}

DownloadManager::Entry* DownloadManager::find(quint64 serial) {
  for (Entry& entry : m_entries)
    if (entry.serial == serial) return &entry;
  return nullptr;
}

DownloadManager::Entry* DownloadManager::findId(quint32 id) {
  for (Entry& entry : m_entries)
    if (entry.id == id && entry.tries > 0) return &entry;
  return nullptr;
}

DownloadWindow* DownloadManager::openWindow(const QString& name) {
  auto* window = new DownloadWindow(name, m_directory);
  // The choice made in one window holds for the next ones of this run.
  window->setClosesWhenDone(m_closeWhenDone);
  connect(window, &DownloadWindow::closesWhenDoneToggled, this,
          [this](bool closes) { m_closeWhenDone = closes; });
  m_windows.append(window);
  window->show();
  return window;
}

DownloadWindow* DownloadManager::saveMedia(QWebEnginePage* page, const QUrl& address, const QString& title,
                                           const QUrl& playPage) {
  Entry entry;
  entry.serial = ++m_serial;
  // Unique in the process: the engine may still raise the request of a save
  // that a manager before this one gave up.
  static quint64 saves = 0;
  entry.tag = kTagPrefix + QString::number(++saves);
  entry.page = page;
  entry.title = title;
  entry.pageAddress = playPage.isEmpty() ? page->url() : playPage;
  entry.sinceMs = now();
  // The name the file would have from what is known before the answer.
  entry.window = openWindow(downloadFileName(title, address.fileName(), QString()));
  const quint64 serial = entry.serial;
  connect(entry.window, &DownloadWindow::cancelRequested, this, [this, serial] { cancel(serial); });
  m_entries.append(entry);
  m_watch.start();

  QUrl tagged = address;
  tagged.setFragment(entry.tag);
  DownloadWindow* window = entry.window;
  page->download(tagged);
  return window;
}

DownloadManager::Entry* DownloadManager::claimWaiting(Request* download) {
  const QUrl url = download->url();
  for (Entry& entry : m_entries)
    if (entry.tries == 0 && url.fragment() == entry.tag) return &entry;
  // A redirect to an address with a fragment of its own replaces the tag, and
  // one to a local file may drop it: such a request belongs to the oldest
  // save of its page.
  const bool tagLost = (url.hasFragment() && !url.fragment().startsWith(kTagPrefix)) || url.isLocalFile();
  if (!tagLost) return nullptr;
  for (Entry& entry : m_entries)
    if (entry.tries == 0 && entry.page && entry.page == download->page()) return &entry;
  return nullptr;
}

void DownloadManager::start(Request* download) {
  if (download->state() != Request::DownloadRequested) return;
  download->setDownloadDirectory(m_directory);

  if (Entry* restarted = findId(download->id())) {
    restart(*restarted, download);
    return;
  }
  if (m_abandoned.remove(download->url().fragment())) {
    download->cancel();
    return;
  }

  Entry* entry = claimWaiting(download);
  const bool own = entry != nullptr;
  if (!own) {
    // The request of a save that this manager does not know (one given up by
    // a manager before it) is dropped, never saved as the page's.
    if (download->url().fragment().startsWith(kTagPrefix)) {
      download->cancel();
      return;
    }
    // A local file is refused below, unasked.
    if (!download->url().isLocalFile() && !askToSave(download)) return;
    Entry started;
    started.serial = ++m_serial;
    started.window = openWindow(cleanedFileName(serverFileName(download->suggestedFileName())));
    const quint64 serial = started.serial;
    connect(started.window, &DownloadWindow::cancelRequested, this, [this, serial] { cancel(serial); });
    m_entries.append(started);
    entry = &m_entries.last();
  }
  const quint64 serial = entry->serial;
  entry->id = download->id();
  entry->tries = 1;
  entry->sinceMs = now();

  // A media address is fetched over the web only; a page may still save what
  // it made itself (blob:, data:), but never a local file.
  if ((own && !isWebAddress(download->url())) || download->url().isLocalFile()) {
    download->cancel();
    end(serial, Outcome::Failed, QStringLiteral("地址被转向了本机文件或其他非网页地址，已拒绝"));
    return;
  }

  QString suggested = download->suggestedFileName();
  if (suggested.isEmpty()) suggested = download->downloadFileName();
  suggested = serverFileName(suggested);
  entry->finalName = uniqueFileName(
      m_directory, downloadFileName(entry->title, suggested, download->mimeType()), namesInUse());
  entry->partialName = partialFileName(entry->finalName);
  if (entry->window) entry->window->setFileName(entry->finalName);
  const QString finalPath = QDir(m_directory).filePath(entry->finalName);
  if (!QDir().mkpath(m_directory)) {
    download->cancel();
    entry->partialName.clear();
    end(serial, Outcome::Failed, QStringLiteral("无法创建下载文件夹"));
    return;
  }
  download->setDownloadFileName(entry->partialName);
  download->accept();
  follow(*entry, download);
  if (entry->window) entry->window->setProgress(download->receivedBytes(), download->totalBytes());
  emit downloadStarted(finalPath);
}

// One question at a time: what the page asks for while it is open is
// refused, and the open question says so. The engine waits for the answer (a
// request not accepted before its signal returns is cancelled) and holds the
// page's further requests back meanwhile: those that come right after the
// question closed were made while it was open, and are refused as well.
bool DownloadManager::askToSave(Request* download) {
  const bool queuedBehind = m_questionPage && m_questionPage == download->page() &&
                            now() - m_questionClosedMs < kQueuedBehindQuestionMs;
  if (m_saveQuestion || queuedBehind) {
    if (m_saveQuestion) m_saveQuestion->addRefused();
    if (queuedBehind) m_questionClosedMs = now();  // a burst is refused whole
    download->cancel();
    return false;
  }
  QString host = download->url().host();
  if (host.isEmpty() && download->page()) host = download->page()->url().host();
  SaveQuestion question(cleanedFileName(serverFileName(download->suggestedFileName())),
                        download->totalBytes(), host);
  m_saveQuestion = &question;
  const QPointer<Request> asked = download;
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

// The engine restarts a download that broke off from its first byte, under
// the same id: it keeps its names and window, up to the bound of tries.
void DownloadManager::restart(Entry& entry, Request* download) {
  ++entry.tries;
  if (entry.tries - 1 > m_bounds.retries) {
    const quint64 serial = entry.serial;
    if (entry.download) disconnect(entry.download, nullptr, this, nullptr);
    entry.download = download;
    end(serial, Outcome::Failed, QStringLiteral("连接一再中断，重试 %1 次后放弃").arg(m_bounds.retries));
    return;
  }
  download->setDownloadFileName(entry.partialName);
  download->accept();
  follow(entry, download);
  entry.sinceMs = now();
  entry.lastBytes = 0;
  if (entry.window) entry.window->setRetry(entry.tries - 1);
}

void DownloadManager::follow(Entry& entry, Request* download) {
  if (entry.download) disconnect(entry.download, nullptr, this, nullptr);
  entry.download = download;
  const quint64 serial = entry.serial;
  auto onChange = [this, serial, download] {
    const Entry* current = find(serial);
    if (current && current->download == download) changed(serial);
  };
  connect(download, &Request::receivedBytesChanged, this, onChange);
  connect(download, &Request::totalBytesChanged, this, onChange);
  connect(download, &Request::stateChanged, this, onChange);
  connect(download, &Request::isFinishedChanged, this, onChange);
  // The engine may drop a request (its profile goes): the window must not
  // go on saying that it runs.
  connect(download, &QObject::destroyed, this, [this, serial] {
    if (find(serial)) end(serial, Outcome::Failed, QStringLiteral("浏览器中止了下载"));
  });
}

void DownloadManager::changed(quint64 serial) {
  Entry* entry = find(serial);
  Request* download = entry->download;
  if (download->state() == Request::DownloadCompleted) {
    complete(serial);
  } else if (download->state() == Request::DownloadCancelled) {
    // The engine also cancels what runs when its profile goes.
    if (entry->cancelAsked)
      end(serial, Outcome::Cancelled, interruptionText(Request::UserCanceled, true));
    else
      end(serial, Outcome::Failed, QStringLiteral("浏览器中止了下载"));
  } else if (hasEnded(download)) {
    // An interrupted download stays resumable and is never reported as
    // finished: it ends here.
    end(serial, Outcome::Failed,
        interruptionText(download->interruptReason(), !download->mimeType().isEmpty()));
  } else {
    if (download->receivedBytes() != entry->lastBytes) {
      entry->lastBytes = download->receivedBytes();
      entry->sinceMs = now();
    }
    if (entry->window) entry->window->setProgress(download->receivedBytes(), download->totalBytes());
  }
}

void DownloadManager::complete(quint64 serial) {
  const Entry entry = *find(serial);
  m_entries.removeIf([serial](const Entry& e) { return e.serial == serial; });
  disconnect(entry.download, nullptr, this, nullptr);
  const QString placed = moveIntoPlace(entry);
  const QDir dir(m_directory);
  if (placed.isEmpty()) {
    removePartialFiles(entry.partialName);
    if (entry.window) entry.window->setFailed(QStringLiteral("无法保存文件"));
    emit downloadFinished(dir.filePath(entry.finalName), false);
    return;
  }
  if (entry.window) {
    entry.window->setFileName(placed);
    entry.window->setCompleted(entry.download->receivedBytes());
    entry.window->offerAudio(dir.filePath(placed), entry.title, entry.pageAddress);
  }
  emit downloadFinished(dir.filePath(placed), true);
}

void DownloadManager::end(quint64 serial, Outcome outcome, const QString& reason) {
  const Entry* found = find(serial);
  if (!found) return;
  const Entry entry = *found;
  m_entries.removeIf([serial](const Entry& e) { return e.serial == serial; });
  if (entry.tries == 0) m_abandoned.insert(entry.tag);
  if (Request* download = entry.download) {
    disconnect(download, nullptr, this, nullptr);
    // Cancelling also lets the engine drop what it kept for a resumption.
    if (download->state() != Request::DownloadCancelled && download->state() != Request::DownloadCompleted)
      download->cancel();
  }
  if (!entry.partialName.isEmpty()) removePartialFiles(entry.partialName);
  if (entry.window) {
    if (outcome == Outcome::Cancelled)
      entry.window->setCancelled(reason);
    else
      entry.window->setFailed(reason);
  }
  if (!entry.finalName.isEmpty()) emit downloadFinished(QDir(m_directory).filePath(entry.finalName), false);
  if (m_entries.isEmpty()) m_watch.stop();
}

void DownloadManager::cancel(quint64 serial) {
  Entry* entry = find(serial);
  if (!entry) return;
  if (entry->download && !hasEnded(entry->download)) {
    entry->cancelAsked = true;
    entry->download->cancel();  // the engine confirms through stateChanged
  } else
    end(serial, Outcome::Cancelled, interruptionText(Request::UserCanceled, true));
}

void DownloadManager::checkBounds() {
  const qint64 at = now();
  QList<quint64> silent, stalled;
  for (const Entry& entry : std::as_const(m_entries)) {
    if (entry.tries == 0 && at - entry.sinceMs >= (m_bounds.connect + m_bounds.noData).count())
      silent.append(entry.serial);
    else if (entry.tries > 0 && at - entry.sinceMs >= m_bounds.noData.count())
      stalled.append(entry.serial);
  }
  const auto seconds = [](std::chrono::milliseconds time) {
    return QString::number((time.count() + 999) / 1000);
  };
  for (quint64 serial : silent)
    end(serial, Outcome::Failed,
        QStringLiteral("服务器没有应答（%1 秒内没有回应）").arg(seconds(m_bounds.connect + m_bounds.noData)));
  for (quint64 serial : stalled)
    end(serial, Outcome::Failed, QStringLiteral("超时：%1 秒没有收到数据").arg(seconds(m_bounds.noData)));
}

bool DownloadManager::confirmQuit(QWidget* parent) {
  if (m_entries.isEmpty()) return true;
  const QString question =
      m_entries.size() == 1 ? QStringLiteral("还有 1 个下载没有完成。退出会取消它，并删除未完成的文件。")
                            : QStringLiteral("还有 %1 个下载没有完成。退出会取消它们，并删除未完成的文件。")
                                  .arg(m_entries.size());
  if (!askToCancelDownloads(parent, question)) return false;
  cancelAll();
  return true;
}

void DownloadManager::cancelAll() {
  QList<QPointer<Request>> cancelled;
  QStringList partials;
  const QList<Entry> entries = m_entries;
  for (const Entry& entry : entries) {
    if (entry.download) cancelled.append(entry.download);
    if (!entry.partialName.isEmpty()) partials.append(entry.partialName);
    end(entry.serial, Outcome::Cancelled, interruptionText(Request::UserCanceled, true));
  }
  // The engine writes and removes its files on a thread of its own: only
  // once it has confirmed each cancellation is nothing more going to appear.
  const QDeadlineTimer deadline(5000);
  auto pending = [&cancelled] {
    for (const QPointer<Request>& download : cancelled)
      if (download && download->state() != Request::DownloadCancelled) return true;
    return false;
  };
  while (pending() && !deadline.hasExpired()) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  for (const QString& partial : std::as_const(partials)) removePartialFiles(partial);
}

QString DownloadManager::moveIntoPlace(const Entry& entry) {
  const QDir dir(m_directory);
  const QString partial = dir.filePath(entry.partialName);
  // A file may have appeared under the final name while the download ran:
  // rename never replaces one, so look for the next free name then.
  if (QFile::rename(partial, dir.filePath(entry.finalName))) return entry.finalName;
  const QString other = uniqueFileName(m_directory, entry.finalName, namesInUse());
  if (QFile::rename(partial, dir.filePath(other))) return other;
  return {};
}

// The partial file and whatever the engine made of its name ("x.part.download").
void DownloadManager::removePartialFiles(const QString& partialName) const {
  const QDir dir(m_directory);
  QFile::remove(dir.filePath(partialName));
  const QString prefix = partialName + QLatin1Char('.');
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (name.startsWith(prefix)) QFile::remove(dir.filePath(name));
}

}  // namespace sorvik
