/*
 * Runs the check and the save as jobs on a small pool and brings their results back through two
 * future watchers, whose signals arrive on this object's own thread. m_hasAudio is therefore
 * touched on that thread only; the cancel flag, which crosses threads, is atomic.
 */
#include "browser/audio_saver.h"

#include <QtConcurrent>

#include "media/audio_module.h"

namespace sorvik {

QThreadPool& AudioSaver::pool() {
  // Initialised once, even when first calls race. As the pool is never deleted, no destructor
  // waits for its threads at exit.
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
  // Connected before setFuture, so that a job that ends quickly cannot finish unnoticed.
  connect(&m_checking, &QFutureWatcher<Check>::finished, this, [this] {
    const Check check = m_checking.result();
    // Set before the signals, so a slot that calls hasAudio() already sees the answer.
    m_hasAudio = check.hasAudio;
    if (check.moduleFailure.isEmpty())
      emit checked(check.hasAudio);
    else
      emit moduleFailed(check.moduleFailure);
  });
  connect(&m_saving, &QFutureWatcher<Outcome>::finished, this, [this] {
    const Outcome outcome = m_saving.result();
    emit finished(outcome.saved, outcome.cancelled, outcome.text);
  });
  const std::string path = mediaPath.toStdString();
  // Captures a copy of the path and not `this`: the destructor does not wait for the check, which
  // may outlive the object.
  m_checking.setFuture(QtConcurrent::run(&pool(), [path] {
    const media::AudioModule& module = media::AudioModule::get();
    Check check;
    check.hasAudio = module.hasAudio(path);
    if (!module.loaded()) check.moduleFailure = QString::fromStdString(module.failure());
    return check;
  }));
}

AudioSaver::~AudioSaver() {
  // The flag goes up first; otherwise the wait would last for the whole save.
  cancel();
  m_saving.waitForFinished();
}

void AudioSaver::save() {
  if (running()) return;
  // Clears what an earlier cancel() left behind, before the job starts, or the new save would
  // begin as cancelled.
  m_cancel = false;
  const std::string video = m_mediaPath.toStdString();
  const std::string title = m_pageTitle.toStdString();
  const std::string address = m_pageAddress.toString(QUrl::FullyEncoded).toStdString();
  // `this` outlives the work: the destructor waits for it.
  m_saving.setFuture(QtConcurrent::run(&pool(), [this, video, title, address] {
    const auto showShare = [this](double share) {
      // Truncates: a share of 0.999 shows 99, and 100 appears only at 1.0.
      const int percent = static_cast<int>(share * 100);
      // Posted to the GUI thread; Qt drops what is still queued for a
      // deleted object.
      QMetaObject::invokeMethod(
          this, [this, percent] { emit progress(percent); }, Qt::QueuedConnection);
    };
    const media::SongAudio song =
        media::AudioModule::get().saveSong(video, title, address, m_cancel, showShare);
    Outcome outcome;
    outcome.saved = song.outcome == media::AudioOutcome::Saved;
    outcome.cancelled = song.outcome == media::AudioOutcome::Cancelled;
    outcome.text = QString::fromStdString(song.text);
    return outcome;
  }));
}

}  // namespace sorvik
