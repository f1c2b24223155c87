// The browser's own download handling: every download that the engine raises
// in one profile is saved into one folder, with a small progress window each.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace sorvik {

class DownloadWindow;

// A download is written under a partial name ("name.ext.part") and takes its
// final name only once complete; a failed or cancelled one leaves no file.
// Final names never replace an existing file, nor one that another download
// of this run is going to take.
class DownloadManager : public QObject {
  Q_OBJECT
 public:
  // Handles the downloads of `profile`, which must outlive the manager. An
  // empty `directory` means the user's download folder.
  explicit DownloadManager(QWebEngineProfile* profile, QString directory = {},
                           QObject* parent = nullptr);
  // Cancels the downloads still running and removes their partial files.
  ~DownloadManager() override;

  QString directory() const { return m_directory; }

  // The progress windows of this run that are still open, oldest first.
  QList<DownloadWindow*> windows() const;

  // The name under which a file suggested as `suggestedName` is saved in
  // `directory`: the name itself when it is free, else "name (1).ext",
  // "name (2).ext" ... whichever comes first free. A name is free when neither
  // it nor its partial name exists in `directory` and it is not in `taken`.
  // Folder parts of `suggestedName` are dropped; an empty name becomes
  // "download".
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
  // One download from its request to its end. The engine re-raises the
  // request of a download that it resumes after an interruption: the same id
  // under a new request object, which then replaces the old one here.
  struct Active {
    quint32 id = 0;
    QPointer<QWebEngineDownloadRequest> download;
    QString finalName;
    QPointer<DownloadWindow> window;
  };

  void start(QWebEngineDownloadRequest* download);
  void follow(Active& active, QWebEngineDownloadRequest* download);
  void finish(quint32 id);
  Active* find(quint32 id);
  // Moves the complete partial file to a free final name, `finalName` when it
  // is still free; returns the name taken, or an empty string on failure.
  QString moveIntoPlace(const QString& finalName);
  void removePartialFiles(const QString& finalName) const;
  QSet<QString> namesInUse() const;

  QString m_directory;
  QList<Active> m_active;
  QList<QPointer<DownloadWindow>> m_windows;
};

}  // namespace sorvik
