// -x / --audio through the audio module: FFmpeg's libraries are loaded only
// by the first audio step of a run, not at every start of sorvik-get.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "cli/song_audio.h"

namespace sorvik::cli {

// saveSongAudio of song_audio.h, run by the module sorvik-get-audio.so that
// is opened (once per run) from the program's private library folder, or from
// beside the program in the build tree, both found from the program's own
// path. When it cannot be opened the step fails with the reason, the video kept.
SongAudioStep saveSongAudioThroughModule(const std::filesystem::path& video, const std::string& pageTitle,
                                         const std::string& pageUrl, bool keepVideo,
                                         const std::function<bool(std::chrono::milliseconds)>& interrupted);

}  // namespace sorvik::cli
