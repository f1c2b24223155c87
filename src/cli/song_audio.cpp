#include "cli/song_audio.h"

#include <cstdio>
#include <string_view>

#include "extract/song_title.h"
#include "save/file_name.h"
#include "save/save_target.h"
#include "save/system_text.h"

namespace sorvik::cli {
namespace {

// The extensions of the containers the helper writes the audio in
// (media::audioContainerFor).
constexpr std::string_view kAudioExtensions[] = {".m4a", ".mp3", ".opus", ".ogg", ".flac", ".wav", ".mka"};

// The name the helper gives the audio before its extension and numbering.
std::string audioStem(std::string_view pageTitle, std::string_view videoName) {
  if (pageTitle.empty()) return std::filesystem::path(videoName).stem().string();
  return songFileStem(songTitle(pageTitle));
}

// After the audio was saved as `audio` beside `video`: the video removed,
// unless kept, and the audio's message. With the video gone, the audio takes
// the name the video held in its place (one rename, so that neither is ever
// missing).
std::string afterSaved(std::filesystem::path audio, const std::filesystem::path& video,
                       const std::string& pageTitle, bool keepVideo) {
  const std::string videoText = video.lexically_normal().string();
  if (keepVideo) return "已保存音频：" + audio.lexically_normal().string() + "，视频：" + videoText;
  std::string problem;
  const auto held = nameHeldByVideo(audio.filename().string(), video.filename().string(), pageTitle);
  if (held && std::rename(audio.c_str(), video.c_str()) == 0) {
    audio = video;
  } else {
    std::error_code error;
    if (!std::filesystem::remove(video, error))
      problem = "（无法删除视频 " + videoText + "：" + systemErrorText(error.value()) + "）";
  }
  return "已保存音频：" + audio.lexically_normal().string() + problem;
}

}  // namespace

SongAudioStep saveSongAudio(media::HelperSession& helper, const std::filesystem::path& video,
                            const std::string& pageTitle, const std::string& pageUrl,
                            const std::string& mediaUrl, bool keepVideo, const media::CancelFlag& cancel,
                            const std::function<void(double)>& progress) {
  SongAudioStep step;
  const std::string kept = "（视频已保存为 " + video.lexically_normal().string() + "）";
  const media::SongAudio song = helper.saveSong(video, pageTitle, pageUrl, mediaUrl, cancel, progress);
  if (song.helperFailed) {
    step.message = song.text + kept;
    return step;
  }
  if (song.outcome != media::AudioOutcome::Saved) {
    step.cancelled = song.outcome == media::AudioOutcome::Cancelled;
    step.message = "“" + video.filename().string() + "”的音频没有保存：" + song.text + kept;
    return step;
  }
  step.saved = true;
  step.message = afterSaved(song.saved, video, pageTitle, keepVideo);
  return step;
}

std::optional<std::string> nameHeldByVideo(std::string_view audioName, std::string_view videoName,
                                           std::string_view pageTitle) {
  if (audioName == videoName) return std::nullopt;
  const std::string wanted = fileNameFromTitle(audioStem(pageTitle, videoName), fileExtension(audioName));
  // The names tried before the audio's own, in the helper's order.
  auto held = firstNumberedName(wanted, 0, [&](const std::string& candidate) {
    if (candidate == audioName) return NameTry::Stop;
    return candidate == videoName ? NameTry::Take : NameTry::Pass;
  });
  if (!held) return std::nullopt;
  return std::move(held->name);
}

std::optional<std::string> savedSongAudio(const std::filesystem::path& dir, std::string_view pageTitle,
                                          std::string_view videoName, std::string_view mediaUrl) {
  const std::string stem = audioStem(pageTitle, videoName);
  const auto present = folderNames(dir);
  for (const std::string_view extension : kAudioExtensions)
    if (auto saved =
            savedFrom(dir, fileNameFromTitle(stem, extension), mediaUrl, present ? &*present : nullptr))
      return saved;
  return std::nullopt;
}

}  // namespace sorvik::cli
