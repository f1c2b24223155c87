// The "保存音频" of one completed download: whether its file has an audio
// stream, and the writing of that audio beside it, both by the audio helper
// (media/audio_helper.h), a process of its own within bounds, waited for
// off the GUI thread: this process never reads the media file itself. One
// object per completed file; it lives in its window.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <optional>

#include "media/cancel_flag.h"

namespace sorvik {

class AudioSaver : public QObject {
  Q_OBJECT
 public:
  // For the complete file `mediaPath`, downloaded from `mediaAddress` and
  // saved from the play page at `pageAddress` titled `pageTitle` (any may be
  // empty). Starts the check for an audio stream at once.
  AudioSaver(const QString& mediaPath, const QString& pageTitle, const QUrl& pageAddress,
             const QUrl& mediaAddress, QObject* parent = nullptr);
  // Ends a check or save still running (its helper is killed) and waits for
  // it, which takes moments.
  ~AudioSaver() override;

  // What the check found; empty while it runs; false when the helper
  // could not be used.
  std::optional<bool> hasAudio() const { return m_hasAudio; }
  bool running() const { return m_saving.isRunning(); }
  // Starts the save; the check must have found audio (hasAudio() true).
  void save();
  // Ends a running save as cancelled; its partial file is removed.
  void cancel() { m_cancel.set(); }

  // The threads that wait for every check and save: a pool of their own,
  // two at once, since they wait on the helper, and the global pool is the
  // one the window's painting shares out its work to.
  static QThreadPool& pool();

 signals:
  // The check ended: the file has an audio stream that can be saved, or not,
  // and then `noAudio` says why ("文件中没有音轨", "这不是媒体文件" ...).
  void checked(bool hasAudio, const QString& noAudio);
  // The check ended without the audio helper: `text` is why
  // ("无法启动音频程序：…"). Nothing can be saved.
  void helperFailed(const QString& text);
  void progress(int percent);
  // The save ended: `text` is what the user reads ("已保存音频：name.m4a",
  // "文件中没有音轨" ...); `cancelled` when the user cancelled it;
  // `savedPath` the audio file when `saved`.
  void finished(bool saved, bool cancelled, const QString& text, const QString& savedPath);

 private:
  struct Check {
    bool hasAudio = false;
    QString helperFailure;  // empty when the helper could be used
    QString noAudio;        // why there is none
  };
  struct Outcome {
    bool saved = false;
    bool cancelled = false;
    QString text;
    QString savedPath;
  };

  QString m_mediaPath;
  QString m_pageTitle;
  QUrl m_pageAddress;
  QUrl m_mediaAddress;
  std::optional<bool> m_hasAudio;
  media::CancelFlag m_cancel;
  media::CancelFlag m_closing;  // ends the check too
  QFutureWatcher<Check> m_checking;
  QFutureWatcher<Outcome> m_saving;
};

}  // namespace sorvik
