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
#include <QTimer>
#include <QUrl>
#include <chrono>

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;
class QWidget;

namespace sorvik {

class DownloadWindow;
class SaveQuestion;

// How long a download may go without an answer or without data, and how
// often the engine may start a broken one over.
struct DownloadBounds {
  // A saveMedia that has no response from the server after connect + noData
  // fails ("连接中…" lasts no longer).
  std::chrono::milliseconds connect{15'000};
  // A running download that receives nothing for this long fails.
  std::chrono::milliseconds noData{30'000};
  // Times the engine may restart a download that broke off (it starts over
  // from the first byte); the next break ends it.
  int retries = 2;
};

// A download that a page starts on its own (anything but saveMedia) is saved
// only once the user says so (SaveQuestion); while that question is open the
// page's further downloads are refused.
//
// A download is written under a partial name ("name.ext.part") and takes its
// final name only once complete; a failed or cancelled one leaves no file,
// whatever suffix the engine added to the partial name. Final names are
// cleaned (cleanFileName), never replace an existing file, nor one that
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

  // Saves the media at `address` through `page` (a page of the profile, which
  // must outlive the download's request), whatever its type. Its progress
  // window opens at once, in "连接中…", and 取消 works from then on. With a
  // `title` (the play page's), the file is named after it, with the
  // extension of the server's name or the one the content type implies;
  // without one, after the server's name. `playPage` is the play page the
  // address came from (the page shown when empty), for the tags of the
  // song's audio. Returns at once, with the progress window (which deletes
  // itself when closed).
  DownloadWindow* saveMedia(QWebEnginePage* page, const QUrl& address, const QString& title,
                            const QUrl& playPage = {});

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

  // The name under which a file suggested as `suggestedName` is saved in
  // `directory`: the cleaned name itself when it is free, else
  // "name (1).ext", "name (2).ext" ... whichever comes first free (still
  // within the length limit of cleaned names). A name is free when neither
  // it nor its partial name exists in `directory` and it is not in `taken`.
  static QString uniqueFileName(const QString& directory, const QString& suggestedName,
                                const QSet<QString>& taken = {});

  // The name a download is written under until it completes.
  static QString partialFileName(const QString& fileName);

 signals:
  // A download was accepted; if it completes, its file is `finalPath`.
  void downloadStarted(const QString& finalPath);
  // A download ended: complete, its file at `path` (`ok`), or failed or
  // cancelled, with no file of it left in the folder.
  void downloadFinished(const QString& path, bool ok);

 private:
  // One download from the click (saveMedia) or the engine's request to its
  // end. The engine re-raises the request of a download that it restarts
  // after a break: the same id under a new request object, which then
  // replaces the old one here.
  struct Entry {
    quint64 serial = 0;
    // A saveMedia's own: the fragment added to its address, which the
    // engine keeps in the request's address, also through redirects.
    QString tag;
    QPointer<QWebEnginePage> page;
    QString title;
    QUrl pageAddress;  // the play page's, for the audio's tags
    quint32 id = 0;  // 0 while no request has come
    QPointer<QWebEngineDownloadRequest> download;
    QString finalName;
    QString partialName;
    QPointer<DownloadWindow> window;
    int tries = 0;             // requests the engine raised for it
    bool cancelAsked = false;  // the user asked; the engine also cancels on its own
    qint64 sinceMs = 0;        // asked at, or last received a byte at
    qint64 lastBytes = 0;
  };
  enum class Outcome { Failed, Cancelled };

  void start(QWebEngineDownloadRequest* download);
  bool askToSave(QWebEngineDownloadRequest* download);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void restart(Entry& entry, QWebEngineDownloadRequest* download);
  Entry* claimWaiting(QWebEngineDownloadRequest* download);
  void follow(Entry& entry, QWebEngineDownloadRequest* download);
  void changed(quint64 serial);
  void complete(quint64 serial);
  void end(quint64 serial, Outcome outcome, const QString& reason);
  void cancel(quint64 serial);
  void checkBounds();
  DownloadWindow* openWindow(const QString& name);
  Entry* find(quint64 serial);
  Entry* findId(quint32 id);
  // Moves the complete partial file to a free final name, `finalName` when it
  // is still free; returns the name taken, or an empty string on failure.
  QString moveIntoPlace(const Entry& entry);
  void removePartialFiles(const QString& partialName) const;
  QSet<QString> namesInUse() const;
  qint64 now() const { return m_clock.elapsed(); }

  QString m_directory;
  DownloadBounds m_bounds;
  QList<Entry> m_entries;
  // Tags of saveMedia calls given up before their request came: the request,
  // should it still come, is cancelled at once.
  QSet<QString> m_abandoned;
  QList<QPointer<DownloadWindow>> m_windows;
  QPointer<SaveQuestion> m_saveQuestion;    // the question open now, if any
  QPointer<QWebEnginePage> m_questionPage;  // the page of the last question
  qint64 m_questionClosedMs = 0;            // when it closed (or refused the last of a burst)
  bool m_closeWhenDone = false;             // the last choice of "下载完成后关闭此窗口"
  quint64 m_serial = 0;
  QElapsedTimer m_clock;
  QTimer m_watch;  // applies the bounds
};

}  // namespace sorvik
