// The small progress window that one download shows while it runs and after
// it ends. It only displays what it is told; the download manager drives it.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace sorvik {

// "1023 B", "1.5 KB", "12.0 MB", "2.3 GB" (units of 1024).
QString formatBytes(qint64 bytes);

class DownloadWindow : public QWidget {
  Q_OBJECT
 public:
  enum class State { Running, Completed, Failed, Cancelled };

  // A top-level, non-modal window for the download of `fileName` into
  // `folder`; it deletes itself when closed.
  DownloadWindow(const QString& fileName, const QString& folder, QWidget* parent = nullptr);

  State state() const { return m_state; }
  QString fileName() const { return m_fileName; }
  // The line under the progress bar: bytes and speed while running, the
  // outcome once ended.
  QString statusText() const;

 public slots:
  // `total` is -1 while the size is unknown: the bar then only shows that
  // the download is busy.
  void setProgress(qint64 received, qint64 total);
  // The file took another name than the one it started under.
  void setFileName(const QString& fileName);
  void setCompleted(qint64 total);
  void setFailed(const QString& reason);
  void setCancelled(const QString& reason);

 signals:
  // The user pressed "取消" while the download was running.
  void cancelRequested();

 private:
  void showEnded(State state, const QString& text);

  QString m_fileName;
  QString m_folder;
  State m_state = State::Running;
  QElapsedTimer m_clock;
  QLabel* m_nameLabel = nullptr;
  QProgressBar* m_bar = nullptr;
  QLabel* m_statusLabel = nullptr;
  QPushButton* m_cancelButton = nullptr;
  QPushButton* m_openFolderButton = nullptr;
  QPushButton* m_closeButton = nullptr;
};

}  // namespace sorvik
