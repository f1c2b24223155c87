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

// Why a download stopped, for the user.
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
    case Reason::NetworkFailed: return QStringLiteral("网络错误");
    case Reason::NetworkTimeout: return QStringLiteral("网络超时");
    case Reason::NetworkDisconnected: return QStringLiteral("网络连接已断开");
    case Reason::NetworkServerDown: return QStringLiteral("服务器无法访问");
    case Reason::NetworkInvalidRequest: return QStringLiteral("无效的请求");
    case Reason::ServerFailed: return QStringLiteral("服务器错误");
    case Reason::ServerBadContent: return QStringLiteral("服务器上没有这个文件");
    case Reason::ServerUnauthorized: return QStringLiteral("服务器拒绝访问（需要授权）");
    case Reason::ServerCertProblem: return QStringLiteral("服务器证书有问题");
    case Reason::ServerForbidden: return QStringLiteral("服务器禁止访问");
    case Reason::ServerUnreachable: return QStringLiteral("无法连接服务器");
    case Reason::UserCanceled: return QStringLiteral("用户取消了下载");
    default: return QStringLiteral("写入文件出错");
  }
}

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
    if (active.download) active.download->cancel();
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

  // "clip.tar.gz" becomes "clip (1).tar.gz"; a leading dot is part of the
  // base name (".profile" becomes ".profile (1)").
  qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
  if (dot < 0) dot = name.size();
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

void DownloadManager::start(QWebEngineDownloadRequest* download) {
  if (download->state() != QWebEngineDownloadRequest::DownloadRequested) return;
  QString suggested = download->suggestedFileName();
  if (suggested.isEmpty()) suggested = download->downloadFileName();
  const QString finalName = uniqueFileName(m_directory, suggested, namesInUse());

  QDir().mkpath(m_directory);
  download->setDownloadDirectory(m_directory);
  download->setDownloadFileName(partialFileName(finalName));
  download->accept();
  m_active.append({download, finalName});

  auto* window = new DownloadWindow(finalName, m_directory);
  m_windows.append(window);
  connect(window, &DownloadWindow::cancelRequested, download, &QWebEngineDownloadRequest::cancel);
  auto progress = [download, window] {
    window->setProgress(download->receivedBytes(), download->totalBytes());
  };
  connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, window, progress);
  connect(download, &QWebEngineDownloadRequest::totalBytesChanged, window, progress);
  connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this,
          [this, download, finalName, window = QPointer<DownloadWindow>(window)] {
            if (download->isFinished()) finish(download, finalName, window);
          });
  window->show();

  emit downloadStarted(QDir(m_directory).filePath(finalName));
}

void DownloadManager::finish(QWebEngineDownloadRequest* download, const QString& finalName,
                             DownloadWindow* window) {
  m_active.removeIf([download](const Active& active) { return active.download == download; });
  disconnect(download, nullptr, this, nullptr);
  if (window) disconnect(download, nullptr, window, nullptr);

  const QDir dir(m_directory);
  if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
    const QString placed = moveIntoPlace(finalName);
    if (!placed.isEmpty()) {
      if (window) window->setCompleted(download->receivedBytes());
      emit downloadFinished(dir.filePath(placed), true);
      return;
    }
    removePartialFiles(finalName);
    if (window) window->setFailed(QStringLiteral("无法保存文件"));
    emit downloadFinished(dir.filePath(finalName), false);
    return;
  }

  removePartialFiles(finalName);
  if (window) {
    if (download->state() == QWebEngineDownloadRequest::DownloadCancelled)
      window->setCancelled(reasonText(Reason::UserCanceled));
    else
      window->setFailed(reasonText(download->interruptReason()));
  }
  emit downloadFinished(dir.filePath(finalName), false);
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
  QFile::remove(QDir(m_directory).filePath(partialFileName(finalName)));
}

}  // namespace sorvik
