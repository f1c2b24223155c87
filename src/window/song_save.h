// One song of a list saved: its play page read as the window's parse reads
// it, its media saved through the download handling of "下载", and, for its
// audio alone, the audio written beside the video as "保存音频" writes it.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

#include "window/song_list_model.h"

namespace sorvik {

class AudioSaver;
class MediaDownload;
class PageParse;
struct ParseOutcome;

// How the songs of a list are read and saved: the window's own ways.
struct SongSaveRoute {
  // A parse of the play page at `address`, started as the parse commands
  // start theirs (charset, the browser's user agent and cookies, proxy,
  // bounds); the caller owns it.
  std::function<PageParse*(const QString& address)> readPage;
  // Saves the media at `media` as "下载" does (named after `title`, never
  // over a file, the origin of `playPage` recorded), without a progress
  // window of its own: the list shows how it goes.
  std::function<MediaDownload*(const QUrl& media, const QString& title, const QUrl& playPage)> save;
  // Told once a run of the list's saves is over: the songs it saved, those
  // that failed, and whether it was stopped. May be empty.
  std::function<void(int saved, int failed, bool stopped)> runEnded;
};

// Lives from the start of its play page's read to its end, owned by the run
// that started it. With `audioOnly`, once the video is complete its audio is
// written beside it by the audio helper (AudioSaver, tagged after the page)
// and the video is removed once the audio is saved; the video stays when its
// audio could not be saved.
class SongSave : public QObject {
  Q_OBJECT
 public:
  SongSave(const SongSaveRoute& route, const QString& address, bool audioOnly, QObject* parent = nullptr);
  // One still running is stopped as cancel() stops it; its download ends on
  // its own, its partial files removed.
  ~SongSave() override;

  SongState state() const { return m_state; }
  int percent() const { return m_percent; }  // -1 while unknown
  // Failed: why, in the words of the parse, the download or the audio
  // helper; Saved: what the audio's save wrote, if it ran.
  QString detail() const { return m_detail; }
  bool isOver() const;

  // Stops it in whatever step it is, as "取消下载" stops a download: it ends
  // Cancelled within moments, no partial file left.
  void cancel();

 signals:
  void changed();  // state(), percent() or detail() changed
  void ended();    // once, after the last changed(): Saved, Failed or Cancelled

 private:
  void pageRead(const ParseOutcome& outcome);
  void downloadChanged();
  void saveAudio(const QString& videoPath, const QUrl& mediaAddress);
  void audioSaved(bool saved, bool cancelled, const QString& text);
  void show(SongState state, int percent);
  void end(SongState state, const QString& detail = {});

  SongSaveRoute m_route;
  QString m_address;
  bool m_audioOnly = false;
  QString m_title;  // the play page's, once read
  QString m_videoPath;
  SongState m_state = SongState::Reading;
  int m_percent = -1;
  QString m_detail;
  bool m_cancelAsked = false;
  PageParse* m_parse = nullptr;  // while the page is read
  QPointer<MediaDownload> m_download;
  AudioSaver* m_audio = nullptr;        // once the video is complete
  QFutureWatcher<bool> m_videoRemoval;  // once its audio is saved
};

}  // namespace sorvik
