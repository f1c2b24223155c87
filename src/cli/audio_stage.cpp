#include "cli/audio_stage.h"

#include <utility>

namespace sorvik::cli {

AudioStage::AudioStage(std::function<void()> ended) : m_ended(std::move(ended)) {}

AudioStage::~AudioStage() { stop(); }

void AudioStage::startHelper() {
  std::lock_guard lock(m_mutex);
  if (!m_stopping && !m_thread.joinable()) m_thread = std::thread([this] { work(); });
}

void AudioStage::add(Job job) {
  std::lock_guard lock(m_mutex);
  if (m_stopping) return;
  m_jobs.push_back(std::move(job));
  if (!m_thread.joinable()) m_thread = std::thread([this] { work(); });
  m_wake.notify_one();
}

std::vector<AudioStage::Done> AudioStage::takeDone() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_done, {});
}

std::optional<AudioStage::Writing> AudioStage::writing() const {
  std::lock_guard lock(m_mutex);
  return m_writing;
}

void AudioStage::stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_jobs.clear();
    m_cancel.set();
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void AudioStage::work() {
  // Started on this thread, which lives as long as the run's audio step:
  // the helper ends with the thread that started it (PR_SET_PDEATHSIG).
  media::HelperSession helper;
  helper.start();
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
    if (m_jobs.empty()) return;  // stopping
    const Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_writing = Writing{job.video.filename().string(), 0};
    lock.unlock();
    const auto progress = [this](double share) {
      std::lock_guard held(m_mutex);
      if (m_writing) m_writing->share = share;
    };
    SongAudioStep step = saveSongAudio(helper, job.video, job.pageTitle, job.pageUrl, job.mediaUrl,
                                       job.keepVideo, m_cancel, progress);
    lock.lock();
    m_writing.reset();
    m_done.push_back({job.page, std::move(step)});
    lock.unlock();
    if (m_ended) m_ended();
    // A helper that ended is followed by a fresh one at once, which starts
    // while the next song downloads.
    if (!m_cancel.isSet()) helper.start();
    lock.lock();
  }
}

}  // namespace sorvik::cli
