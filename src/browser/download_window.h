// The small progress window that one download shows from the click that
// started it to its end, and after. It watches its MediaDownload and redraws
// from the download's status (updateWidget); what it does of its own is the
// saving of the completed file's audio.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "browser/media_download.h"
#include "browser/recent_rate.h"
#include "browser/save_end.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace sorvik {

class AudioSaver;

// sizeText, as a QString: "1023 B", "1.5 KiB", "12.0 MiB".
QString formatBytes(qint64 bytes);

// The window has a fixed width: a long name or folder is elided in the middle
// (the whole of it in the tooltip) instead of widening it, and every message
// (the status, where the file is, why there is no audio) wraps onto as many
// lines as it needs, the window as tall as they are. Closing it while
// its download runs asks whether to cancel the download; continuing is the
// default, and the window then stays open. Once complete, a file with an
// audio stream can have its audio saved from here ("保存音频"), which is
// cancelled, and asked about on closing, as a download is; where there is
// nothing to offer, the window says why (no audio stream, not a media file,
// no usable audio helper) where the offer would be.
class DownloadWindow : public QWidget {
  Q_OBJECT
 public:
  using State = MediaDownload::State;

  // A top-level, non-modal window for `download`, which makes it; it
  // deletes itself when closed, and outlives the download.
  explicit DownloadWindow(MediaDownload* download, QWidget* parent = nullptr);

  // The download's, as last seen: its last status once it is gone.
  State state() const { return m_status.state; }
  // Connecting or Running.
  bool isActive() const { return m_status.isActive(); }
  // The audio of the completed file is being written ("保存音频").
  bool isSavingAudio() const;
  QString fileName() const { return m_status.fileName; }
  // The line under the progress bar: "连接中…", bytes and the recent speed (or
  // "等待数据…") while running, the outcome once ended.
  QString statusText() const { return m_statusText; }
  // The line that says where the file goes, or, when no file manager could
  // show the folder, where the file is (and the copy the folder held).
  QString folderText() const;
  // "下载文件夹中已有这首歌：name.mp4" once the download's look found the
  // song saved before; empty otherwise. "打开文件夹" is offered from then on.
  QString savedCopyText() const;

  // "下载完成后关闭此窗口": when checked, the window closes itself once its
  // download is complete; a failed or cancelled one stays open.
  bool closesWhenDone() const;
  void setClosesWhenDone(bool closes);

 signals:
  // The user checked or cleared "下载完成后关闭此窗口".
  void closesWhenDoneToggled(bool closes);
  // A "保存音频" of this window ended (a kind Audio end).
  void audioSaveEnded(const sorvik::SaveEnd& end);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Reads the download's status and redraws from it.
  void updateWidget();
  // The progress and speed of a running download; also at every tick.
  void showProgress();
  void showEnded();
  void showFileName();
  void showSavedCopy();
  void cancelDownload();
  void openFolder();
  QString elided(const QString& text) const;
  void setStatusText(const QString& text);
  // The window's height follows what its wrapped messages need.
  void fitHeight();
  // The completed file, from the play page the download names, downloaded
  // from `mediaAddress`: "保存音频" shows once a look at the file (in the
  // audio helper) finds an audio stream in it.
  void offerAudio(const QString& pageTitle, const QUrl& pageAddress, const QUrl& mediaAddress);
  void saveAudio();
  void reportAudioEnd(bool saved, bool cancelled, const QString& text, const QString& savedPath);

  QPointer<MediaDownload> m_download;
  MediaDownload::Status m_status;  // as last read from m_download
  QString m_folder;
  QElapsedTimer m_clock;
  RecentRate m_rate;
  QTimer m_tick;  // redraws the speed while nothing else changes
  QLabel* m_nameLabel = nullptr;
  QLabel* m_folderLabel = nullptr;
  QProgressBar* m_bar = nullptr;
  QLabel* m_statusLabel = nullptr;
  QString m_statusText;  // as written, without the breaks added for wrapping
  QCheckBox* m_closeWhenDoneBox = nullptr;
  QPushButton* m_cancelButton = nullptr;
  QPushButton* m_openFolderButton = nullptr;
  QPushButton* m_closeButton = nullptr;
  QPushButton* m_audioButton = nullptr;
  QLabel* m_audioProblemLabel = nullptr;  // why there is no audio offer
  QLabel* m_savedCopyLabel = nullptr;     // the song the folder held already
  AudioSaver* m_audio = nullptr;
};

}  // namespace sorvik
