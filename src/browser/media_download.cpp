#include "browser/media_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>

#include "browser/download_failure.h"
#include "browser/download_names.h"
#include "browser/download_window.h"
#include "browser/saved_copy.h"
#include "save/file_origin.h"

namespace sorvik {

namespace {

using Request = QWebEngineDownloadRequest;

bool isWebAddress(const QUrl& url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

bool hasEnded(const Request* request) {
  return !request || request->isFinished() || request->state() == Request::DownloadInterrupted;
}

QString seconds(std::chrono::milliseconds time) { return QString::number((time.count() + 999) / 1000); }

}  // namespace

MediaDownload::MediaDownload(DownloadPlace place, const QString& shownName, QObject* parent)
    : MediaDownload(std::move(place), shownName, ProgressWindow::Own, parent) {}

MediaDownload::MediaDownload(DownloadPlace place, const QString& shownName, ProgressWindow progressWindow,
                             QObject* parent)
    : QObject(parent), m_place(std::move(place)) {
  m_status.fileName = shownName;
  if (progressWindow == ProgressWindow::Own) m_window = new DownloadWindow(this);
  m_silence.setSingleShot(true);
  connect(&m_silence, &QTimer::timeout, this, &MediaDownload::timedOut);
}

MediaDownload::MediaDownload(DownloadPlace place, const QString& shownName, QString tag, QWebEnginePage* page,
                             QString title, QUrl pageAddress, ProgressWindow progressWindow, QObject* parent)
    : MediaDownload(std::move(place), shownName, progressWindow, parent) {
  m_tag = std::move(tag);
  m_page = page;
  m_title = std::move(title);
  m_pageAddress = std::move(pageAddress);
  m_silence.start(m_place.bounds.connect + m_place.bounds.noData);
}

MediaDownload::~MediaDownload() {
  if (m_over) return;
  if (m_request) {
    disconnect(m_request, nullptr, this, nullptr);
    m_request->cancel();
  }
  if (!m_partialName.isEmpty()) removePartialFiles(m_place.directory, m_partialName);
}

DownloadWindow* MediaDownload::window() const { return m_window; }
QWebEnginePage* MediaDownload::page() const { return m_page; }
Request* MediaDownload::request() const { return m_request; }

void MediaDownload::take(Request* request) {
  m_id = request->id();
  m_tries = 1;
  m_silence.start(m_place.bounds.noData);

  // A media address is fetched over the web only; a page may still save what
  // it made itself (blob:, data:), but never a local file.
  const bool own = !m_tag.isEmpty();
  // A page's own download came from that page: its address is the file's
  // referrer (the engine keeps the page shown, not the download's address).
  if (!own && request->page()) m_pageAddress = request->page()->url();
  if ((own && !isWebAddress(request->url())) || request->url().isLocalFile()) {
    request->cancel();
    end(Outcome::Failed, QStringLiteral("地址被转向了本机文件或其他非网页地址，已拒绝"));
    return;
  }

  QString suggested = request->suggestedFileName();
  if (suggested.isEmpty()) suggested = request->downloadFileName();
  suggested = serverFileName(suggested);
  const QString wanted = downloadFileName(m_title, suggested, request->mimeType());
  m_finalName = uniqueFileName(m_place.directory, wanted, m_place.namesInUse());
  if (m_finalName.isEmpty()) {
    request->cancel();
    m_finalName = cleanedFileName(wanted);
    m_status.fileName = m_finalName;
    end(Outcome::Failed, QStringLiteral("文件名“%1”及其编号名称都已被占用").arg(m_finalName));
    return;
  }
  m_partialName = partialFileName(m_finalName);
  m_status.fileName = m_finalName;
  emit statusChanged();
  const QString finalPath = QDir(m_place.directory).filePath(m_finalName);
  if (!QDir().mkpath(m_place.directory)) {
    request->cancel();
    m_partialName.clear();
    end(Outcome::Failed, QStringLiteral("无法创建下载文件夹"));
    return;
  }
  request->setDownloadFileName(m_partialName);
  request->accept();
  follow(request);
  m_status.state = State::Running;
  m_status.received = request->receivedBytes();
  m_status.total = request->totalBytes();
  emit statusChanged();
  emit started(finalPath);
  // "下载" of a song saved before: said, though saved again all the same.
  if (own) lookForSavedCopy(wanted, request->url().adjusted(QUrl::RemoveFragment));
}

void MediaDownload::lookForSavedCopy(const QString& wanted, const QUrl& address) {
  m_looking = true;
  connect(&m_copyLook, &QFutureWatcher<QString>::finished, this,
          [this] { savedCopyFound(m_copyLook.result()); });
  m_copyLook.setFuture(findSavedCopy(m_place.directory, wanted, address, m_finalName));
}

void MediaDownload::savedCopyFound(const QString& name) {
  m_looking = false;
  // A look that ran after this download had landed may find its own file.
  const bool own = m_status.state == State::Completed && name == m_status.fileName;
  if (!name.isEmpty() && !own) {
    m_status.savedCopy = name;
    emit statusChanged();
  }
  if (m_deleteWhenSettled) deleteLater();
}

void MediaDownload::deleteWhenSettled() {
  if (m_looking)
    m_deleteWhenSettled = true;
  else
    deleteLater();
}

// The engine restarts a download that broke off from its first byte, under
// the same id: it keeps its names and window, up to the bound of tries.
void MediaDownload::restart(Request* request) {
  ++m_tries;
  if (m_tries - 1 > m_place.bounds.retries) {
    if (m_request) disconnect(m_request, nullptr, this, nullptr);
    m_request = request;
    end(Outcome::Failed, QStringLiteral("连接一再中断，重试 %1 次后放弃").arg(m_place.bounds.retries));
    return;
  }
  request->setDownloadFileName(m_partialName);
  request->accept();
  follow(request);
  m_silence.start(m_place.bounds.noData);
  m_lastBytes = 0;
  // The engine starts over from the first byte.
  m_status.retry = m_tries - 1;
  m_status.received = 0;
  emit statusChanged();
}

void MediaDownload::follow(Request* request) {
  if (m_request) disconnect(m_request, nullptr, this, nullptr);
  m_request = request;
  auto onChange = [this, request] {
    if (!m_over && m_request == request) requestChanged();
  };
  connect(request, &Request::receivedBytesChanged, this, onChange);
  connect(request, &Request::totalBytesChanged, this, onChange);
  connect(request, &Request::stateChanged, this, onChange);
  connect(request, &Request::isFinishedChanged, this, onChange);
  // The engine may drop a request (its profile goes): the window must not
  // go on saying that it runs.
  connect(request, &QObject::destroyed, this, [this] {
    if (!m_over) end(Outcome::Failed, QStringLiteral("浏览器中止了下载"));
  });
}

void MediaDownload::requestChanged() {
  Request* request = m_request;
  if (request->state() == Request::DownloadCompleted) {
    complete();
  } else if (request->state() == Request::DownloadCancelled) {
    // The engine also cancels what runs when its profile goes.
    if (m_status.cancelAsked)
      end(Outcome::Cancelled, interruptionText(Request::UserCanceled, true));
    else
      end(Outcome::Failed, QStringLiteral("浏览器中止了下载"));
  } else if (hasEnded(request)) {
    // An interrupted download stays resumable and is never reported as
    // finished: it ends here.
    end(Outcome::Failed, interruptionText(request->interruptReason(), !request->mimeType().isEmpty()));
  } else {
    if (request->receivedBytes() != m_lastBytes) {
      m_lastBytes = request->receivedBytes();
      m_silence.start(m_place.bounds.noData);
    }
    m_status.received = request->receivedBytes();
    m_status.total = request->totalBytes();
    emit statusChanged();
  }
}

void MediaDownload::complete() {
  m_over = true;
  m_silence.stop();
  emit ended(this);
  disconnect(m_request, nullptr, this, nullptr);
  const QString placed = moveIntoPlace();
  const QDir dir(m_place.directory);
  if (placed.isEmpty()) {
    removePartialFiles(m_place.directory, m_partialName);
    m_status.state = State::Failed;
    m_status.reason = QStringLiteral("无法保存文件");
    emit statusChanged();
    emit finished(dir.filePath(m_finalName), false);
    return;
  }
  recordOriginOn(dir.filePath(placed));
  m_status.state = State::Completed;
  m_status.fileName = placed;
  m_status.received = m_request->receivedBytes();
  m_status.path = dir.filePath(placed);
  emit statusChanged();
  emit finished(dir.filePath(placed), true);
}

void MediaDownload::end(Outcome outcome, const QString& reason) {
  if (m_over) return;
  m_over = true;
  m_silence.stop();
  emit ended(this);
  if (Request* request = m_request) {
    disconnect(request, nullptr, this, nullptr);
    // Cancelling also lets the engine drop what it kept for a resumption.
    if (request->state() != Request::DownloadCancelled && request->state() != Request::DownloadCompleted)
      request->cancel();
  }
  if (!m_partialName.isEmpty()) removePartialFiles(m_place.directory, m_partialName);
  m_status.state = outcome == Outcome::Cancelled ? State::Cancelled : State::Failed;
  m_status.reason = reason;
  emit statusChanged();
  if (!m_finalName.isEmpty()) emit finished(QDir(m_place.directory).filePath(m_finalName), false);
}

void MediaDownload::cancel() {
  if (m_over) return;
  if (m_request && !hasEnded(m_request)) {
    m_status.cancelAsked = true;
    emit statusChanged();
    m_request->cancel();  // the engine confirms through stateChanged
  } else {
    cancelNow();
  }
}

void MediaDownload::cancelNow() { end(Outcome::Cancelled, interruptionText(Request::UserCanceled, true)); }

void MediaDownload::timedOut() {
  if (hasRequest())
    end(Outcome::Failed, QStringLiteral("超时：%1 秒没有收到数据").arg(seconds(m_place.bounds.noData)));
  else
    end(Outcome::Failed, QStringLiteral("服务器没有应答（%1 秒内没有回应）")
                             .arg(seconds(m_place.bounds.connect + m_place.bounds.noData)));
}

// Where the file came from, for a file manager to show: quietly nothing on
// a file system without user attributes.
void MediaDownload::recordOriginOn(const QString& path) const {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  const QUrl media = mediaAddress();
  static_cast<void>(recordOrigin(fd, media.toString(QUrl::FullyEncoded).toStdString(),
                                 m_pageAddress.toString(QUrl::FullyEncoded).toStdString()));
  ::close(fd);
}

QString MediaDownload::moveIntoPlace() const {
  const QDir dir(m_place.directory);
  const QString partial = dir.filePath(m_partialName);
  // A file may have appeared under the final name while the download ran:
  // rename never replaces one, so look for the next free name then.
  if (QFile::rename(partial, dir.filePath(m_finalName))) return m_finalName;
  const QString other = uniqueFileName(m_place.directory, m_finalName, m_place.namesInUse());
  if (!other.isEmpty() && QFile::rename(partial, dir.filePath(other))) return other;
  return {};
}

QUrl MediaDownload::mediaAddress() const {
  // Without the save's tag.
  return m_request ? m_request->url().adjusted(QUrl::RemoveFragment) : QUrl();
}

}  // namespace sorvik
