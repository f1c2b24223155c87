/*
 * Runs two background jobs for one media file, the check for audio and the save of it, on a shared
 * two-thread pool. The constructor starts the check and save() starts the other; each job returns
 * a plain struct to its QFutureWatcher, whose finished handler emits the signals in this object's
 * thread. The check watches m_closing and the save watches m_cancel, so either can be stopped
 * without the other.
 */
#include "browser/audio_saver.h"

#include <QFile>
#include <QtConcurrent>

#include "media/audio_helper.h"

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
                       const QUrl& mediaAddress, QObject* parent)
    : QObject(parent),
      m_mediaPath(mediaPath),
      m_pageTitle(pageTitle),
      m_pageAddress(pageAddress),
      m_mediaAddress(mediaAddress) {
  // Both watchers are connected before setFuture below, so a job that ends at once still reaches
  // its handler.
  connect(&m_checking, &QFutureWatcher<Check>::finished, this, [this] {
    const Check check = m_checking.result();
    // Set before either signal goes out, so a slot can already read hasAudio().
    m_hasAudio = check.hasAudio;
    if (check.helperFailure.isEmpty())
      emit checked(check.hasAudio, check.noAudio);
    else
      emit helperFailed(check.helperFailure);
  });
  connect(&m_saving, &QFutureWatcher<Outcome>::finished, this, [this] {
    const Outcome outcome = m_saving.result();
    emit finished(outcome.saved, outcome.cancelled, outcome.text, outcome.savedPath);
  });
  const std::string path = mediaPath.toStdString();
  // `this` outlives the check: the destructor ends and waits for it.
  m_checking.setFuture(QtConcurrent::run(&pool(), [this, path] {
    const media::AudioCheck found = media::AudioHelper::get().check(path, m_closing);
    Check check;
    check.hasAudio = found.hasAudio;
    check.helperFailure = QString::fromStdString(found.helperFailure);
    check.noAudio = QString::fromStdString(found.noAudio);
    return check;
  }));
}

AudioSaver::~AudioSaver() {
  // Both flags must be set before the first wait: cancel() reaches only the save, and without
  // m_closing the wait would last as long as the check does.
  m_closing.set();
  cancel();
  m_checking.waitForFinished();
  m_saving.waitForFinished();
}

void AudioSaver::save() {
  // Must come before the clear below, which would otherwise erase a cancel meant for the save
  // still running.
  if (running()) return;
  m_cancel.clear();
  const std::string video = m_mediaPath.toStdString();
  const std::string title = m_pageTitle.toStdString();
  const std::string address = m_pageAddress.toString(QUrl::FullyEncoded).toStdString();
  const std::string media = m_mediaAddress.toString(QUrl::FullyEncoded).toStdString();
  // `this` outlives the work: the destructor waits for it.
  m_saving.setFuture(QtConcurrent::run(&pool(), [this, video, title, address, media] {
    const auto showShare = [this](double share) {
      // Truncates, so 0.999 gives 99 and 100 appears only once the share reaches 1.
      const int percent = static_cast<int>(share * 100);
      // Posted to the GUI thread; Qt drops what is still queued for a
      // deleted object.
      QMetaObject::invokeMethod(
          this, [this, percent] { emit progress(percent); }, Qt::QueuedConnection);
    };
    const media::SongAudio song =
        media::AudioHelper::get().saveSong(video, title, address, media, m_cancel, showShare);
    Outcome outcome;
    outcome.saved = song.outcome == media::AudioOutcome::Saved;
    outcome.cancelled = song.outcome == media::AudioOutcome::Cancelled;
    outcome.text = QString::fromStdString(song.text);
    if (outcome.saved) outcome.savedPath = QFile::decodeName(song.saved.c_str());
    return outcome;
  }));
}

}  // namespace sorvik
