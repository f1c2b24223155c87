// The small progress window that one download shows from the click that
// started it to its end, and after. It only displays what it is told; the
// download manager drives it.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "browser/recent_rate.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace sorvik {

class AudioSaver;

// sizeText, as a QString: "1023 B", "1.5 KiB", "12.0 MiB".
QString formatBytes(qint64 bytes);

// The window has a fixed width: a long name or folder is elided in the middle
// (the whole of it in the tooltip) instead of widening it. Closing it while
// its download runs asks whether to cancel the download; continuing is the
// default, and the window then stays open. Once complete, a file with an
// audio stream can have its audio saved from here ("保存音频"), which is
// cancelled, and asked about on closing, as a download is; when the audio
// module cannot be loaded, the window says so where the offer would be.
class DownloadWindow : public QWidget {
  Q_OBJECT
 public:
  // Connecting: asked for, no answer yet; Running: the engine is saving.
  enum class State { Connecting, Running, Completed, Failed, Cancelled };
  Q_ENUM(State)

  // A top-level, non-modal window for the download of `fileName` into
  // `folder`, in the Connecting state; it deletes itself when closed.
  DownloadWindow(const QString& fileName, const QString& folder, QWidget* parent = nullptr);

  State state() const { return m_state; }
  // Connecting or Running.
  bool isActive() const { return m_state == State::Connecting || m_state == State::Running; }
  // The audio of the completed file is being written ("保存音频").
  bool isSavingAudio() const;
  QString fileName() const { return m_fileName; }
  // The line under the progress bar: "连接中…", bytes and the recent speed (or
  // "等待数据…") while running, the outcome once ended.
  QString statusText() const;
  // The line that says where the file goes, or, when no file manager could
  // show the folder, where the file is.
  QString folderText() const;

  // "下载完成后关闭此窗口": when checked, the window closes itself once its
  // download is complete; a failed or cancelled one stays open.
  bool closesWhenDone() const;
  void setClosesWhenDone(bool closes);

 public slots:
  // `total` is -1 while the size is unknown: the bar then only shows that
  // the download is busy. The first call ends the Connecting state.
  void setProgress(qint64 received, qint64 total);
  // The engine started the transfer over, for the `attempt`-th time.
  void setRetry(int attempt);
  // The name the file will land under (or landed under) changed.
  void setFileName(const QString& fileName);
  void setCompleted(qint64 total);
  void setFailed(const QString& reason);
  void setCancelled(const QString& reason);
  // The completed download's file is `mediaPath`, from the play page at
  // `pageAddress` titled `pageTitle`, downloaded from `mediaAddress`:
  // "保存音频" shows once a look at the file (in the audio helper) finds an
  // audio stream in it.
  void offerAudio(const QString& mediaPath, const QString& pageTitle, const QUrl& pageAddress,
                  const QUrl& mediaAddress);

 signals:
  // The user pressed "取消", or closed the window and chose to cancel, while
  // the download was active.
  void cancelRequested();
  // The download ended (Completed, Failed, Cancelled); before the window
  // closes itself, if it does.
  void ended(sorvik::DownloadWindow::State state);
  // The user checked or cleared "下载完成后关闭此窗口".
  void closesWhenDoneToggled(bool closes);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void showEnded(State state, const QString& text);
  void showProgress();
  void openFolder();
  QString elided(const QString& text) const;
  void saveAudio();

  QString m_fileName;
  QString m_folder;
  State m_state = State::Connecting;
  qint64 m_received = 0;
  qint64 m_total = -1;
  int m_retry = 0;
  QElapsedTimer m_clock;
  RecentRate m_rate;
  QTimer m_tick;  // redraws the speed while nothing else changes
  QLabel* m_nameLabel = nullptr;
  QLabel* m_folderLabel = nullptr;
  QProgressBar* m_bar = nullptr;
  QLabel* m_statusLabel = nullptr;
  QCheckBox* m_closeWhenDoneBox = nullptr;
  QPushButton* m_cancelButton = nullptr;
  QPushButton* m_openFolderButton = nullptr;
  QPushButton* m_closeButton = nullptr;
  QPushButton* m_audioButton = nullptr;
  QLabel* m_audioProblemLabel = nullptr;  // why there is no audio offer, when that is a fault
  AudioSaver* m_audio = nullptr;
};

}  // namespace sorvik
