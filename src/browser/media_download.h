// One download, from the click that asked for it (saveMedia) or the engine's
// request that a page raised, to its end: the request, its names, its
// progress window, its time-outs and its outcome. It is the model that its
// window and the main window watch: both redraw from status().
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>

#include "net/transfer_bounds.h"

class QWebEngineDownloadRequest;
class QWebEnginePage;

namespace sorvik {

class DownloadWindow;

// How long a download may go without an answer or without data, and how
// often the engine may start a broken one over.
struct DownloadBounds {
  // A saveMedia that has no response from the server after connect + noData
  // fails ("连接中…" lasts no longer).
  std::chrono::milliseconds connect = bounds::kConnect;
  // A running download that receives nothing for this long fails.
  std::chrono::milliseconds noData = bounds::kSilence;
  // Times the engine may restart a download that broke off (it starts over
  // from the first byte); the next break ends it.
  int retries = 2;
};

// Where a download goes and what it must keep clear of.
struct DownloadPlace {
  QString directory;
  DownloadBounds bounds;
  // The final names that the other downloads of this run are going to take.
  std::function<QSet<QString>()> namesInUse;
};

// The file is written under its partial name and takes its final name only
// once complete; a failed or cancelled download leaves no file of it. The
// download's progress window is made with it and outlives it (it deletes
// itself when closed, and keeps showing the download's last status once the
// download is gone); 取消 in it cancels the download.
//
// The engine re-raises the request of a download that it restarts after a
// break: the same id under a new request object, which the download then
// follows instead (restart).
class MediaDownload : public QObject {
  Q_OBJECT
 public:
  // Connecting: asked for, no answer yet; Running: the engine is saving.
  enum class State { Connecting, Running, Completed, Failed, Cancelled };
  Q_ENUM(State)

  // Where the download stands, as its windows show it.
  struct Status {
    State state = State::Connecting;
    // The name the file will land under: the one guessed before the answer,
    // the final name once the request names the file, the name it took.
    QString fileName;
    qint64 received = 0;
    qint64 total = -1;  // -1 while the size is unknown
    int retry = 0;      // times the engine started it over
    // The user asked to cancel it; it ends Cancelled once the engine confirms.
    bool cancelAsked = false;
    QString reason;  // Failed, Cancelled: why, in the user's words
    QString path;    // Completed: the file
    // A saveMedia of a song that the folder holds already: the name of the
    // file saved before from the same address (findSavedCopy); empty until
    // the look finds one. The download goes on all the same.
    QString savedCopy;
    bool isActive() const { return state == State::Connecting || state == State::Running; }
  };

  // Whether a download has a progress window of its own: the saves of a
  // song list show in the list instead.
  enum class ProgressWindow { Own, None };

  // A saveMedia of the play page `pageAddress` titled `title`, whose request
  // `page` is about to raise for an address with the fragment `tag`; it
  // shows "连接中…" until the request comes (take).
  MediaDownload(DownloadPlace place, const QString& shownName, QString tag, QWebEnginePage* page,
                QString title, QUrl pageAddress, ProgressWindow progressWindow = ProgressWindow::Own,
                QObject* parent = nullptr);
  // A download that a page started on its own; its request comes at once.
  // The progress window, named `shownName` until the request names the
  // file, is made here and shown by the caller.
  MediaDownload(DownloadPlace place, const QString& shownName, QObject* parent = nullptr);
  // One still running is cancelled, its partial files removed.
  ~MediaDownload() override;

  // Its progress window; nullptr for one made without (ProgressWindow::None).
  DownloadWindow* window() const;
  const Status& status() const { return m_status; }
  State state() const { return m_status.state; }
  QString directory() const { return m_place.directory; }
  // The play page's title and address (a saveMedia's; for a page's download
  // no title, and the page that started it once its request came), for the
  // tags of the song's audio and the file's referrer.
  QString title() const { return m_title; }
  QUrl pageAddress() const { return m_pageAddress; }
  // The address the file is downloaded from, the origin of its audio.
  QUrl mediaAddress() const;
  // A saveMedia's own fragment, which the engine keeps in the request's
  // address, also through redirects; empty for a page's download.
  QString tag() const { return m_tag; }
  QWebEnginePage* page() const;
  // Whether the engine's request has come; its id then.
  bool hasRequest() const { return m_tries > 0; }
  quint32 requestId() const { return m_id; }
  QString finalName() const { return m_finalName; }
  QString partialName() const { return m_partialName; }
  QWebEngineDownloadRequest* request() const;

  // The first request for this download: refused when it leads off the web
  // (a saveMedia) or to a local file, else named and accepted.
  void take(QWebEngineDownloadRequest* request);
  // The engine started the download over under `request`, up to the bound
  // of tries.
  void restart(QWebEngineDownloadRequest* request);
  // The user's cancel: the engine confirms it before the download ends.
  void cancel();
  // Ends it cancelled now, without waiting for the engine.
  void cancelNow();
  // For the manager, once it has ended: deleted from the event loop, once
  // its look for a saved copy is over too (what it finds is still told).
  void deleteWhenSettled();

 signals:
  // status() changed: a progress report of the engine, a new name, a
  // restart, a cancel asked for, the end (after ended, before finished).
  void statusChanged();
  // The request was accepted; if it completes, its file is `finalPath`.
  void started(const QString& finalPath);
  // The download is over, and no longer counts as active; emitted before
  // its file is placed or removed (and before finished).
  void ended(sorvik::MediaDownload* download);
  // The download had a name and ended: complete, its file at `path` (`ok`),
  // or failed or cancelled, with no file of it left in the folder.
  void finished(const QString& path, bool ok);

 private:
  enum class Outcome { Failed, Cancelled };

  MediaDownload(DownloadPlace place, const QString& shownName, ProgressWindow progressWindow,
                QObject* parent);

  void follow(QWebEngineDownloadRequest* request);
  void requestChanged();
  void complete();
  void end(Outcome outcome, const QString& reason);
  void timedOut();
  void recordOriginOn(const QString& path) const;
  // Looks for a file saved before from `address` under `wanted`'s names.
  void lookForSavedCopy(const QString& wanted, const QUrl& address);
  void savedCopyFound(const QString& name);
  // Moves the complete partial file to a free final name, m_finalName when
  // it is still free; returns the name taken, or an empty string on failure.
  QString moveIntoPlace() const;

  DownloadPlace m_place;
  QString m_tag;
  QPointer<QWebEnginePage> m_page;
  QString m_title;
  QUrl m_pageAddress;  // the play page's, for the audio's tags
  Status m_status;
  QPointer<DownloadWindow> m_window;
  QPointer<QWebEngineDownloadRequest> m_request;
  quint32 m_id = 0;
  QString m_finalName;
  QString m_partialName;
  int m_tries = 0;  // requests the engine raised for it
  bool m_over = false;
  qint64 m_lastBytes = 0;
  QTimer m_silence;  // runs out when no answer or no data came in time
  QFutureWatcher<QString> m_copyLook;
  bool m_looking = false;  // the look for a saved copy has not told its result yet
  bool m_deleteWhenSettled = false;
};

}  // namespace sorvik
