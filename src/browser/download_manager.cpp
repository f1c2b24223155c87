#include "browser/download_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include "browser/download_window.h"

namespace sorvik {

namespace {

using Reason = QWebEngineDownloadRequest::DownloadInterruptReason;

// Why a download stopped, for the user. The engine also reports reasons that
// the enumeration does not name (38: the server sent less than it promised).
QString reasonText(Reason reason) {
  switch (reason) {
    case Reason::NoReason: return QStringLiteral("未知原因");
    case Reason::FileAccessDenied: return QStringLiteral("没有写入文件的权限");
    case Reason::FileNoSpace: return QStringLiteral("磁盘空间不足");
    case Reason::FileNameTooLong: return QStringLiteral("文件名太长");
    case Reason::FileTooLarge: return QStringLiteral("文件太大");
    case Reason::FileVirusInfected: return QStringLiteral("文件含有病毒");
    case Reason::FileBlocked: return QStringLiteral("文件被阻止");
    case Reason::FileTooShort: return QStringLiteral("文件不完整");
    case Reason::NetworkTimeout: return QStringLiteral("网络超时");
    case Reason::NetworkDisconnected: return QStringLiteral("网络连接已断开");
    case Reason::NetworkServerDown: return QStringLiteral("服务器无法访问");
    case Reason::NetworkInvalidRequest: return QStringLiteral("无效的请求");
    case Reason::ServerBadContent: return QStringLiteral("服务器上没有这个文件");
    case Reason::ServerUnauthorized: return QStringLiteral("服务器要求授权");
    case Reason::ServerCertProblem: return QStringLiteral("服务器证书有问题");
    case Reason::ServerForbidden: return QStringLiteral("服务器禁止访问");
    case Reason::ServerUnreachable: return QStringLiteral("无法连接服务器");
    case Reason::UserCanceled: return QStringLiteral("用户取消了下载");
    default: break;
  }
  const int code = int(reason);
  if (code == 38) return QStringLiteral("服务器发送的数据不完整");
  if (code >= 30) return QStringLiteral("服务器错误");
  if (code >= 20) return QStringLiteral("网络错误");
  return QStringLiteral("写入文件出错");
}

// While a download runs, the engine writes to its target name with this
// suffix and renames the file to the target name once all bytes are in.
QString engineIntermediate(const QString& path) { return path + QStringLiteral(".download"); }

}  // namespace

DownloadManager::DownloadManager(QWebEngineProfile* profile, QString directory, QObject* parent)
    : QObject(parent),
      m_directory(directory.isEmpty()
                      ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                      : std::move(directory)) {
  connect(profile, &QWebEngineProfile::downloadRequested, this, &DownloadManager::start);
}

DownloadManager::~DownloadManager() {
  for (const Active& active : std::as_const(m_active)) {
    if (active.download) {
      disconnect(active.download, nullptr, this, nullptr);
      active.download->cancel();
    }
    removePartialFiles(active.finalName);
  }
  for (const QPointer<DownloadWindow>& window : std::as_const(m_windows)) delete window;
}

QList<DownloadWindow*> DownloadManager::windows() const {
  QList<DownloadWindow*> open;
  for (const QPointer<DownloadWindow>& window : m_windows)
    if (window) open.append(window);
  return open;
}

QString DownloadManager::partialFileName(const QString& fileName) {
  return fileName + QStringLiteral(".part");
}

QString DownloadManager::uniqueFileName(const QString& directory, const QString& suggestedName,
                                        const QSet<QString>& taken) {
  QString name = QFileInfo(suggestedName).fileName();
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    name = QStringLiteral("download");
  const QDir dir(directory);
  auto isFree = [&](const QString& candidate) {
    return !taken.contains(candidate) && !QFileInfo::exists(dir.filePath(candidate)) &&
           !QFileInfo::exists(dir.filePath(partialFileName(candidate)));
  };
  if (isFree(name)) return name;

  // The number goes before the extension: "song.v2.mp4" becomes
  // "song.v2 (1).mp4", "src.tar.gz" becomes "src (1).tar.gz". A leading dot
  // is part of the name: ".profile" becomes ".profile (1)".
  qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) dot = name.size();
  else if (name.left(dot).endsWith(QLatin1String(".tar"), Qt::CaseInsensitive) && dot > 4) dot -= 4;
  const QString base = name.left(dot);
  const QString suffix = name.mid(dot);
  for (int n = 1;; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
    if (isFree(candidate)) return candidate;
  }
}

QSet<QString> DownloadManager::namesInUse() const {
  QSet<QString> names;
  for (const Active& active : m_active) names.insert(active.finalName);
  return names;
}

DownloadManager::Active* DownloadManager::find(quint32 id) {
  for (Active& active : m_active)
    if (active.id == id) return &active;
  return nullptr;
}

void DownloadManager::start(QWebEngineDownloadRequest* download) {
  if (download->state() != QWebEngineDownloadRequest::DownloadRequested) return;
  download->setDownloadDirectory(m_directory);

  // A download that the engine resumes keeps its names and its window.
  if (Active* resumed = find(download->id())) {
    download->setDownloadFileName(partialFileName(resumed->finalName));
    download->accept();
    follow(*resumed, download);
    return;
  }

  QString suggested = download->suggestedFileName();
  if (suggested.isEmpty()) suggested = download->downloadFileName();
  const QString finalName = uniqueFileName(m_directory, suggested, namesInUse());
  const QString finalPath = QDir(m_directory).filePath(finalName);
  auto* window = new DownloadWindow(finalName, m_directory);
  m_windows.append(window);
  window->show();
  if (!QDir().mkpath(m_directory)) {
    download->cancel();
    window->setFailed(QStringLiteral("无法创建下载文件夹"));
    emit downloadFinished(finalPath, false);
    return;
  }
  download->setDownloadFileName(partialFileName(finalName));
  download->accept();

  const quint32 id = download->id();
  connect(window, &DownloadWindow::cancelRequested, this, [this, id] {
    if (Active* active = find(id); active && active->download) active->download->cancel();
  });
  m_active.append({id, nullptr, finalName, window});
  follow(m_active.last(), download);
  emit downloadStarted(finalPath);
}

void DownloadManager::follow(Active& active, QWebEngineDownloadRequest* download) {
  if (active.download) disconnect(active.download, nullptr, this, nullptr);
  active.download = download;
  const quint32 id = active.id;
  auto changed = [this, id, download] {
    Active* current = find(id);
    if (!current || current->download != download) return;
    // An interrupted download stays resumable and is never reported as
    // finished: it ends here.
    if (download->isFinished() ||
        download->state() == QWebEngineDownloadRequest::DownloadInterrupted) {
      finish(id);
    } else if (current->window) {
      current->window->setProgress(download->receivedBytes(), download->totalBytes());
    }
  };
  connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, this, changed);
  connect(download, &QWebEngineDownloadRequest::totalBytesChanged, this, changed);
  connect(download, &QWebEngineDownloadRequest::stateChanged, this, changed);
  connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, changed);
}

void DownloadManager::finish(quint32 id) {
  const Active* found = find(id);
  if (!found) return;
  const Active active = *found;
  m_active.removeIf([id](const Active& a) { return a.id == id; });
  QWebEngineDownloadRequest* download = active.download;
  if (!download) return;
  disconnect(download, nullptr, this, nullptr);
  const QDir dir(m_directory);

  if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
    const QString placed = moveIntoPlace(active.finalName);
    if (!placed.isEmpty()) {
      if (active.window) {
        active.window->setFileName(placed);
        active.window->setCompleted(download->receivedBytes());
      }
      emit downloadFinished(dir.filePath(placed), true);
      return;
    }
    removePartialFiles(active.finalName);
    if (active.window) active.window->setFailed(QStringLiteral("无法保存文件"));
    emit downloadFinished(dir.filePath(active.finalName), false);
    return;
  }

  const bool cancelled = download->state() == QWebEngineDownloadRequest::DownloadCancelled;
  const QString reason =
      reasonText(cancelled ? Reason::UserCanceled : download->interruptReason());
  // Cancelling lets the engine drop what it kept for a resumption.
  if (!cancelled) download->cancel();
  removePartialFiles(active.finalName);
  if (active.window) {
    if (cancelled)
      active.window->setCancelled(reason);
    else
      active.window->setFailed(reason);
  }
  emit downloadFinished(dir.filePath(active.finalName), false);
}

QString DownloadManager::moveIntoPlace(const QString& finalName) {
  const QDir dir(m_directory);
  const QString partial = dir.filePath(partialFileName(finalName));
  // A file may have appeared under the final name while the download ran:
  // rename never replaces one, so look for the next free name then.
  if (QFile::rename(partial, dir.filePath(finalName))) return finalName;
  const QString other = uniqueFileName(m_directory, finalName, namesInUse());
  if (QFile::rename(partial, dir.filePath(other))) return other;
  return {};
}

void DownloadManager::removePartialFiles(const QString& finalName) const {
  const QString partial = QDir(m_directory).filePath(partialFileName(finalName));
  QFile::remove(partial);
  QFile::remove(engineIntermediate(partial));
}

}  // namespace sorvik
