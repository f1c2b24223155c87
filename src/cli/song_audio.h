// -x / --audio: the song's audio file made from a saved video, beside it, by
// the audio helper (media/audio_helper.h), a process of its own within
// bounds: sorvik-get itself never loads FFmpeg's libraries.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace sorvik::cli {

struct SongAudioStep {
  bool saved = false;
  bool interrupted = false;  // `interrupted` said so; nothing was left
  std::string message;       // what to tell, in Chinese
};

// Writes the audio of the complete `video` as "song - singer.ext" after the
// play page's `pageTitle` (UTF-8; the video's own name when empty), tagged
// with song, singer and `pageUrl`, its origin `mediaUrl` and `pageUrl`, and
// removes the video unless `keepVideo`. A failure keeps the video, and so
// does a helper that cannot be used ("无法启动音频程序：…"). Waits for the
// work, asking `interrupted` (empty: never) in turn whether Ctrl-C came
// within the time it is given, which ends the helper at once.
SongAudioStep saveSongAudio(const std::filesystem::path& video, const std::string& pageTitle,
                            const std::string& pageUrl, const std::string& mediaUrl, bool keepVideo,
                            const std::function<bool(std::chrono::milliseconds)>& interrupted);

}  // namespace sorvik::cli
