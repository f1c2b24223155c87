// -x / -k: the audio step of a run as a stage of its own. One thread writes
// the songs' audio files, one after another, each waiting there for the
// audio helper, so that the run's own thread goes on reporting downloads,
// reading the signals and redrawing progress while the helper works. The
// thread keeps one helper for every song of the run (a fresh one after a
// helper that ended), started before the first song is there.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/song_audio.h"
#include "media/cancel_flag.h"

namespace sorvik::cli {

class AudioStage {
 public:
  struct Job {
    std::size_t page = 0;  // the caller's number for it, handed back
    std::filesystem::path video;
    std::string pageTitle;
    std::string pageUrl;
    std::string mediaUrl;  // the video's address, the audio's origin
    bool keepVideo = false;
  };
  struct Done {
    std::size_t page = 0;
    SongAudioStep step;
  };
  // The song being written.
  struct Writing {
    std::string videoName;  // its video's file name
    double share = 0;       // of the video read, 0 to 1
  };

  // `ended` is called on the stage's thread after each job, to wake the
  // caller's loop.
  explicit AudioStage(std::function<void()> ended);
  // stop()
  ~AudioStage();
  AudioStage(const AudioStage&) = delete;
  AudioStage& operator=(const AudioStage&) = delete;

  // Starts the thread and its audio helper now, so that the helper's
  // start-up (loading FFmpeg's libraries) goes on while the first song
  // downloads. Otherwise the first add() starts them.
  void startHelper();
  // Queues a song.
  void add(Job job);
  // The jobs that ended since the last call, in the order they ended.
  std::vector<Done> takeDone();
  std::optional<Writing> writing() const;

  // Cancels the song being written, which leaves no audio and keeps its
  // video, drops those not begun and waits for the thread: moments, as
  // a cancel ends the helper at once. What ended is still taken by
  // takeDone(), a cancelled song with `cancelled` set.
  void stop();

 private:
  void work();

  std::function<void()> m_ended;
  media::CancelFlag m_cancel;
  mutable std::mutex m_mutex;  // for everything below but the thread
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  std::vector<Done> m_done;
  std::optional<Writing> m_writing;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace sorvik::cli
