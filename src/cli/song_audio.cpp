#include "cli/song_audio.h"

#include <atomic>
#include <future>

#include "media/audio_file.h"
#include "media/song_request.h"

namespace sorvik::cli {
SongAudioStep saveSongAudio(const std::filesystem::path& video, const std::string& pageTitle,
                            const std::string& pageUrl, bool keepVideo,
                            const std::function<bool(std::chrono::milliseconds)>& interrupted) {
  std::atomic<bool> cancel{false};
  const media::AudioRequest request = media::songAudioRequest(video, pageTitle, pageUrl);
  auto work = std::async(std::launch::async, [&] { return media::saveAudio(request, cancel); });
  while (interrupted && work.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (interrupted(std::chrono::milliseconds(100))) {
      cancel = true;
      break;
    }
  }
  const media::AudioResult result = work.get();
  SongAudioStep step;
  if (result.outcome == media::AudioOutcome::Cancelled) {
    step.interrupted = true;
    return step;
  }
  const std::string videoText = video.lexically_normal().string();
  if (result.outcome != media::AudioOutcome::Saved) {
    step.message = "“" + video.filename().string() + "”的音频没有保存：" + media::audioResultText(result) +
                   "（视频已保存为 " + videoText + "）";
    return step;
  }
  step.saved = true;
  step.message = "已保存音频：" + (request.dir / result.fileName).lexically_normal().string();
  std::error_code error;
  if (keepVideo)
    step.message += "，视频：" + videoText;
  else if (!std::filesystem::remove(video, error))
    step.message += "（无法删除视频 " + videoText + "：" + error.message() + "）";
  return step;
}

}  // namespace sorvik::cli
