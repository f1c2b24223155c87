/*
 * Turns the end of a save into a desktop notification. The constructor connects the download
 * manager's saveEnded signal to tell, which has noticeOf build the text and then decides whether
 * to show it. An empty summary is the shared sign for "show nothing", so the builders need no
 * separate flag. A shown notification carries a callback with its own copy of the folder, because
 * the SaveEnd is only borrowed during the call.
 */
#include "browser/download_notices.h"

#include <QApplication>
#include <QDir>

#include "browser/download_manager.h"
#include "browser/open_folder.h"

namespace sorvik {

namespace {

const QString kOpenFolderKey = QStringLiteral("open-folder");

// A list's run: one notification for all its songs.
Notification listNotice(const SaveEnd& end) {
  Notification notice;
  if (end.outcome == SaveEnd::Outcome::Cancelled) return notice;
  // One failed song makes the whole run an error: with 9 saved and 1 failed, the summary counts 1,
  // the body counts 9, and no folder action is set.
  if (end.failedSongs == 0) {
    notice.summary = QStringLiteral("已保存 %1 首歌曲").arg(end.savedSongs);
    notice.body = QStringLiteral("文件在：%1").arg(QDir::toNativeSeparators(end.folder));
    notice.category = QStringLiteral("transfer.complete");
    notice.actionKey = kOpenFolderKey;
    notice.actionLabel = QStringLiteral("打开文件夹");
    return notice;
  }
  notice.summary = QStringLiteral("%1 首歌曲没能保存").arg(end.failedSongs);
  notice.body = QStringLiteral("已保存 %1 首；每首歌曲的原因见歌曲列表。").arg(end.savedSongs);
  notice.category = QStringLiteral("transfer.error");
  return notice;
}

}  // namespace

Notification noticeOf(const SaveEnd& end) {
  // Lists branch off first because their text uses song counts, while the cases below use a single
  // name.
  if (end.kind == SaveEnd::Kind::List) return listNotice(end);
  Notification notice;
  switch (end.outcome) {
    case SaveEnd::Outcome::Cancelled:
      return notice;
    case SaveEnd::Outcome::Saved:
      notice.summary = QStringLiteral("已保存“%1”").arg(end.name);
      notice.body =
          QStringLiteral("文件在：%1").arg(QDir::toNativeSeparators(QDir(end.folder).filePath(end.name)));
      notice.category = QStringLiteral("transfer.complete");
      notice.actionKey = kOpenFolderKey;
      notice.actionLabel = QStringLiteral("打开文件夹");
      return notice;
    case SaveEnd::Outcome::Failed:
      notice.summary = (end.kind == SaveEnd::Kind::Audio ? QStringLiteral("保存音频失败：%1")
                                                         : QStringLiteral("下载失败：%1"))
                           .arg(end.name);
      notice.body = end.reason;
      notice.category = QStringLiteral("transfer.error");
      return notice;
  }
  return notice;
}

bool programIsActive() {
  return QApplication::activeWindow() != nullptr &&
         QGuiApplication::applicationState() == Qt::ApplicationActive;
}

DownloadNotices::DownloadNotices(DownloadManager* downloads, DesktopNotifications* notifications,
                                 QObject* parent)
    : QObject(parent), m_notifications(notifications) {
  connect(downloads, &DownloadManager::saveEnded, this, &DownloadNotices::tell);
}

void DownloadNotices::tell(const SaveEnd& end) {
  const Notification notice = noticeOf(end);
  // Focus is read once, as the save ends; a notice dropped here is not kept for later.
  if (notice.summary.isEmpty() || programIsActive()) return;
  // The action opens the folder as the progress window's "打开文件夹" does.
  m_notifications->show(notice, [folder = end.folder] { openFolder(folder); });
}

}  // namespace sorvik
