#include "browser/audio_saver.h"

#include <QtConcurrent>

#include "media/audio_file.h"
#include "media/song_request.h"

namespace sorvik {

QThreadPool& AudioSaver::pool() {
  static QThreadPool* const threads = [] {
    auto* made = new QThreadPool;  // lives to the end, as the global pool does
    made->setMaxThreadCount(2);
    return made;
  }();
  return *threads;
}

AudioSaver::AudioSaver(const QString& mediaPath, const QString& pageTitle, const QUrl& pageAddress,
                       QObject* parent)
    : QObject(parent), m_mediaPath(mediaPath), m_pageTitle(pageTitle), m_pageAddress(pageAddress) {
  connect(&m_checking, &QFutureWatcher<bool>::finished, this, [this] {
    m_hasAudio = m_checking.result();
    emit checked(*m_hasAudio);
  });
  connect(&m_saving, &QFutureWatcher<Outcome>::finished, this, [this] {
    const Outcome outcome = m_saving.result();
    emit finished(outcome.saved, outcome.cancelled, outcome.text);
  });
  const std::string path = mediaPath.toStdString();
  m_checking.setFuture(QtConcurrent::run(&pool(), [path] { return media::hasAudio(path); }));
}

AudioSaver::~AudioSaver() {
  cancel();
  m_saving.waitForFinished();
}

void AudioSaver::save() {
  if (running()) return;
  m_cancel = false;
  const media::AudioRequest request =
      media::songAudioRequest(m_mediaPath.toStdString(), m_pageTitle.toStdString(),
                              m_pageAddress.toString(QUrl::FullyEncoded).toStdString());
  // `this` outlives the work: the destructor waits for it.
  m_saving.setFuture(QtConcurrent::run(&pool(), [this, request] {
    const media::AudioResult result = media::saveAudio(request, m_cancel, [this](double share) {
      const int percent = static_cast<int>(share * 100);
      // Posted to the GUI thread; Qt drops what is still queued for a
      // deleted object.
      QMetaObject::invokeMethod(this, [this, percent] { emit progress(percent); }, Qt::QueuedConnection);
    });
    Outcome outcome;
    outcome.saved = result.outcome == media::AudioOutcome::Saved;
    outcome.cancelled = result.outcome == media::AudioOutcome::Cancelled;
    outcome.text = QString::fromStdString(media::audioResultText(result));
    return outcome;
  }));
}

}  // namespace sorvik
