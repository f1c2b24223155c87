// The browser's own download handling: every download that the engine raises
// in one profile is saved into one folder, with a small progress window each,
// and the program's own media downloads (saveMedia) show theirs from the
// click on.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include "browser/download_size.h"
#include "browser/media_download.h"
#include "browser/save_end.h"

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;
class QWidget;

namespace sorvik {

class DownloadWindow;
class SaveQuestion;

// A download that a page starts on its own (anything but saveMedia) is saved
// only once the user says so (SaveQuestion), which names its size as its
// server announces it (DownloadSizeLookup); while that question is open the
// page's further downloads are refused. Such a download records the page's
// address as its file's referrer.
//
// Each download is a MediaDownload, which the manager keeps while it is
// active. A download is written under a partial name ("name.ext.part") and
// takes its final name only once complete; a failed or cancelled one leaves
// no file, whatever suffix the engine added to the partial name. Final names
// are cleaned (cleanFileName), never replace an existing file, nor one that
// another download of this run is going to take.
class DownloadManager : public QObject {
  Q_OBJECT
 public:
  // Handles the downloads of `profile`, which must outlive the manager. An
  // empty `directory` means the user's download folder.
  explicit DownloadManager(QWebEngineProfile* profile, QString directory = {}, DownloadBounds bounds = {},
                           QObject* parent = nullptr);
  // Cancels the downloads still running and removes their partial files.
  ~DownloadManager() override;

  QString directory() const { return m_directory; }

  // What the size lookup before a page's download sends, as the window's
  // fetches do (the browser's cookies, its proxy); none until set.
  void setFetchContext(FetchContext context) { m_fetchContext = std::move(context); }

  // Saves the media at `address` through `page` (a page of the profile, which
  // must outlive the download's request), whatever its type. Its progress
  // window opens at once, in "连接中…", and 取消 works from then on. With a
  // `title` (the play page's), the file is named after it, with the
  // extension of the server's name or the one the content type implies;
  // without one, after the server's name. `playPage` is the play page the
  // address came from (the page shown when empty), for the tags of the
  // song's audio. Returns at once, with the download, whose signals tell
  // how it goes; the manager deletes it soon after it ended (its progress
  // window outlives it, and deletes itself when closed). With
  // ProgressWindow::None it has no window: whoever asked shows it.
  MediaDownload* saveMedia(QWebEnginePage* page, const QUrl& address, const QString& title,
                           const QUrl& playPage = {},
                           MediaDownload::ProgressWindow window = MediaDownload::ProgressWindow::Own);

  // Tells saveEnded how a song list's run of downloads without a progress
  // window ended (SaveEnd::Kind::List).
  void reportListEnd(const SaveEnd& end) { emit saveEnded(end); }

  // Downloads waiting for an answer or running.
  int activeCount() const;

  // For closing the program: true when it may quit. With downloads active,
  // asks once for all of them whether to cancel them ("取消下载") or go on
  // ("继续下载", the default); on cancel, every one is cancelled and its
  // partial files removed before this returns. Runs a modal dialog and, while
  // the engine confirms the cancellations, an event loop (at most a few
  // seconds).
  bool confirmQuit(QWidget* parent);

  // Cancels every active download and removes its partial files; returns
  // once the engine has confirmed (or after a few seconds).
  void cancelAll();

  // The progress windows of this run that are still open, oldest first.
  QList<DownloadWindow*> windows() const;

 signals:
  // A download was accepted; if it completes, its file is `finalPath`.
  void downloadStarted(const QString& finalPath);
  // A page started `download` on its own and the user said to save it; it
  // is about to take its request. (A saveMedia's download is its return
  // value.)
  void pageDownloadAdded(sorvik::MediaDownload* download);
  // A download ended: complete, its file at `path` (`ok`), or failed or
  // cancelled, with no file of it left in the folder.
  void downloadFinished(const QString& path, bool ok);
  // A saving ended, once for each: every download with a progress window
  // (also one that ended before it had a name), every "保存音频" of their
  // windows, and every run of a song list (reportListEnd).
  void saveEnded(const sorvik::SaveEnd& end);

 private:
  void start(QWebEngineDownloadRequest* request);
  bool askToSave(QWebEngineDownloadRequest* request);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The saveMedia waiting for `request`, if it is one's.
  MediaDownload* claimWaiting(const QWebEngineDownloadRequest* request) const;
  // The download whose earlier request had the engine's `id`.
  MediaDownload* restarted(quint32 id) const;
  // Keeps `download` while it is active, and shows its window.
  void add(MediaDownload* download);
  DownloadPlace place() const;
  QSet<QString> namesInUse() const;
  qint64 now() const { return m_clock.elapsed(); }

  QString m_directory;
  DownloadBounds m_bounds;
  FetchContext m_fetchContext;
  QWebEngineProfile* m_profile = nullptr;
  QList<MediaDownload*> m_active;  // children, oldest first
  // Tags of saveMedia calls given up before their request came: the request,
  // should it still come, is cancelled at once.
  QSet<QString> m_abandoned;
  QList<QPointer<DownloadWindow>> m_windows;
  QPointer<SaveQuestion> m_saveQuestion;    // the question open now, if any
  QPointer<QWebEnginePage> m_questionPage;  // the page of the last question
  qint64 m_questionClosedMs = 0;            // when it closed (or refused the last of a burst)
  bool m_closeWhenDone = false;             // the last choice of "下载完成后关闭此窗口"
  QElapsedTimer m_clock;
};

}  // namespace sorvik
