#include "window/song_save.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "browser/audio_saver.h"
#include "browser/media_download.h"
#include "window/download_address.h"
#include "window/page_parse.h"

namespace sorvik {

namespace {

// A complete video whose file the audio helper found no audio stream in.
const QString kNoAudio = QStringLiteral("文件中没有音轨");
const QString kVideoKept = QStringLiteral("（视频已保留）");
const QString kVideoNotRemoved = QStringLiteral("（无法删除视频）");

int percentOf(qint64 received, qint64 total) {
  return total > 0 ? static_cast<int>(received * 100 / total) : -1;
}

}  // namespace

SongSave::SongSave(const SongSaveRoute& route, const QString& address, bool audioOnly, QObject* parent)
    : QObject(parent), m_route(route), m_address(address), m_audioOnly(audioOnly) {
  m_parse = m_route.readPage(address);
  m_parse->setParent(this);
  connect(m_parse, &PageParse::finished, this, &SongSave::pageRead);
}

SongSave::~SongSave() {
  // The parse and the audio's save, children of this one, end with it.
  if (m_download && m_download->status().isActive()) {
    disconnect(m_download, nullptr, this, nullptr);
    m_download->cancel();
  }
}

bool SongSave::isOver() const {
  return m_state == SongState::Saved || m_state == SongState::Failed || m_state == SongState::Cancelled;
}

// The media address is taken as "下载" takes the one of a parse.
void SongSave::pageRead(const ParseOutcome& outcome) {
  m_parse->deleteLater();
  m_parse = nullptr;
  const PlayPage& page = outcome.page;
  if (m_cancelAsked || page.outcome == PlayPage::Outcome::Cancelled) return end(SongState::Cancelled);
  const std::optional<QUrl> media = page.outcome == PlayPage::Outcome::Found && page.scanned
                                        ? downloadableUrl(QString::fromStdU16String(*page.scanned))
                                        : std::nullopt;
  if (!media) return end(SongState::Failed, parseFailureText(outcome));
  m_title = page.title ? QString::fromStdU16String(*page.title) : QString();
  m_download = m_route.save(*media, m_title, QUrl(m_address));
  connect(m_download, &MediaDownload::statusChanged, this, &SongSave::downloadChanged);
  show(SongState::Downloading, -1);
}

// The download's own words say why it failed; its partial files are gone
// when it ends other than complete.
void SongSave::downloadChanged() {
  const MediaDownload::Status& status = m_download->status();
  switch (status.state) {
    case MediaDownload::State::Connecting:
    case MediaDownload::State::Running:
      show(SongState::Downloading, percentOf(status.received, status.total));
      break;
    case MediaDownload::State::Completed:
      disconnect(m_download, nullptr, this, nullptr);
      // A cancel that came too late for the download leaves its whole file.
      if (!m_audioOnly)
        end(SongState::Saved);
      else if (m_cancelAsked)
        end(SongState::Cancelled, kVideoKept);
      else
        saveAudio(status.path, m_download->mediaAddress());
      break;
    case MediaDownload::State::Failed:
      end(SongState::Failed, status.reason);
      break;
    case MediaDownload::State::Cancelled:
      end(SongState::Cancelled);
      break;
  }
}

void SongSave::saveAudio(const QString& videoPath, const QUrl& mediaAddress) {
  m_videoPath = videoPath;
  m_audio = new AudioSaver(videoPath, m_title, QUrl(m_address), mediaAddress, this);
  connect(m_audio, &AudioSaver::checked, this, [this](bool hasAudio) {
    if (hasAudio)
      m_audio->save();
    else
      end(SongState::Failed, kNoAudio + kVideoKept);
  });
  connect(m_audio, &AudioSaver::helperFailed, this,
          [this](const QString& text) { end(SongState::Failed, text + kVideoKept); });
  connect(m_audio, &AudioSaver::progress, this,
          [this](int percent) { show(SongState::SavingAudio, percent); });
  connect(m_audio, &AudioSaver::finished, this, &SongSave::audioSaved);
  show(SongState::SavingAudio, -1);
}

// The audio takes the video's place: the video goes only once its audio is
// saved. Removing a large file takes the file system a while: on a worker,
// which holds nothing of this object.
void SongSave::audioSaved(bool saved, bool cancelled, const QString& text) {
  if (!saved) return end(cancelled ? SongState::Cancelled : SongState::Failed, text + kVideoKept);
  connect(&m_videoRemoval, &QFutureWatcher<bool>::finished, this,
          [this, text] { end(SongState::Saved, m_videoRemoval.result() ? text : text + kVideoNotRemoved); });
  m_videoRemoval.setFuture(QtConcurrent::run([video = m_videoPath] { return QFile::remove(video); }));
}

void SongSave::cancel() {
  if (isOver() || m_cancelAsked) return;
  m_cancelAsked = true;
  if (m_parse) {
    m_parse->cancel();  // its outcome, Cancelled, ends this one
  } else if (m_videoRemoval.isRunning()) {
    // The audio is saved: the song ends Saved all the same, in moments.
  } else if (m_audio) {
    if (m_audio->running()) {
      m_audio->cancel();  // its end, cancelled, ends this one
    } else {
      // The look for an audio stream ends with its saver, at once.
      delete std::exchange(m_audio, nullptr);
      end(SongState::Cancelled, kVideoKept);
    }
  } else if (m_download) {
    m_download->cancel();  // the engine confirms, then the download ends
  } else {
    end(SongState::Cancelled);
  }
}

void SongSave::show(SongState state, int percent) {
  if (isOver() || (m_state == state && m_percent == percent)) return;
  m_state = state;
  m_percent = percent;
  emit changed();
}

void SongSave::end(SongState state, const QString& detail) {
  if (isOver()) return;
  m_state = state;
  m_percent = -1;
  m_detail = detail;
  emit changed();
  emit ended();
}

}  // namespace sorvik
