#include "cli/song_audio.h"

#include <atomic>
#include <future>

#include "media/audio_helper.h"

namespace sorvik::cli {

SongAudioStep saveSongAudio(const std::filesystem::path& video, const std::string& pageTitle,
                            const std::string& pageUrl, const std::string& mediaUrl, bool keepVideo,
                            const std::function<bool(std::chrono::milliseconds)>& interrupted) {
  SongAudioStep step;
  const std::string videoText = video.lexically_normal().string();
  const media::AudioHelper& helper = media::AudioHelper::get();
  if (!helper.found()) {
    step.message = helper.failure() + "（视频已保存为 " + videoText + "）";
    return step;
  }
  std::atomic<bool> cancel{false};
  auto work = std::async(std::launch::async,
                         [&] { return helper.saveSong(video, pageTitle, pageUrl, mediaUrl, cancel); });
  while (interrupted && work.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (interrupted(std::chrono::milliseconds(100))) {
      cancel = true;
      break;
    }
  }
  const media::SongAudio song = work.get();
  if (song.outcome == media::AudioOutcome::Cancelled) {
    step.interrupted = true;
    return step;
  }
  if (song.helperFailed) {
    step.message = song.text + "（视频已保存为 " + videoText + "）";
    return step;
  }
  if (song.outcome != media::AudioOutcome::Saved) {
    step.message = "“" + video.filename().string() + "”的音频没有保存：" + song.text + "（视频已保存为 " +
                   videoText + "）";
    return step;
  }
  step.saved = true;
  step.message = "已保存音频：" + song.saved.lexically_normal().string();
  std::error_code error;
  if (keepVideo)
    step.message += "，视频：" + videoText;
  else if (!std::filesystem::remove(video, error))
    step.message += "（无法删除视频 " + videoText + "：" + error.message() + "）";
  return step;
}

}  // namespace sorvik::cli
