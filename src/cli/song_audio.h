// -x / --audio: the song's audio file made from a saved video, beside it, by
// the audio module (media/audio_module.h): FFmpeg's libraries are loaded
// only by the first audio step of a run, not at every start of sorvik-get.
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
// with song, singer and `pageUrl`, and removes the video unless `keepVideo`.
// A failure keeps the video, and so does a module that cannot be loaded
// ("无法加载音频模块：…"). Waits for the work, asking `interrupted` (empty:
// never) in turn whether Ctrl-C came within the time it is given, which
// cancels the work within moments.
SongAudioStep saveSongAudio(const std::filesystem::path& video, const std::string& pageTitle,
                            const std::string& pageUrl, bool keepVideo,
                            const std::function<bool(std::chrono::milliseconds)>& interrupted);

}  // namespace sorvik::cli
