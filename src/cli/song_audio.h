// -x / --audio: the song's audio file made from a saved video, beside it, by
// the audio helper (media/audio_helper.h), a process of its own within
// bounds: sorvik-get itself never loads FFmpeg's libraries.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "media/audio_helper.h"
#include "media/cancel_flag.h"

namespace sorvik::cli {

struct SongAudioStep {
  bool saved = false;
  bool cancelled = false;  // `cancel` was set; nothing was left but the video
  std::string message;     // what to tell, in Chinese
};

// Writes the audio of the complete `video` as "song - singer.ext" after the
// play page's `pageTitle` (UTF-8; the video's own name when empty), tagged
// with song, singer and `pageUrl`, its origin `mediaUrl` and `pageUrl`, and
// removes the video unless `keepVideo`.
// The audio takes the name that its video held (nameHeldByVideo), so that a
// removed video leaves no gap before it. A failure keeps the video, and so
// does a helper that cannot be used ("无法启动音频程序：…"). The work is
// asked of `helper`'s audio helper, kept for the songs after; runs on the
// calling thread, telling `progress` the share of the video read; a set
// `cancel` ends the work at once.
SongAudioStep saveSongAudio(media::HelperSession& helper, const std::filesystem::path& video,
                            const std::string& pageTitle, const std::string& pageUrl,
                            const std::string& mediaUrl, bool keepVideo, const media::CancelFlag& cancel,
                            const std::function<void(double)>& progress = {});

// The name that the audio saved as `audioName` beside its video `videoName`
// would have taken with the video gone: the video's own, when it is one of
// the names the audio helper tried before `audioName` (an MP3 song whose
// audio and video are both "name.mp3"); std::nullopt otherwise. The names
// the helper tries are those of media::songAudioRequest: the file stem of
// the song in `pageTitle`, or the video's name without its extension when
// there is no title, with the audio's extension, then numbered.
std::optional<std::string> nameHeldByVideo(std::string_view audioName, std::string_view videoName,
                                           std::string_view pageTitle);

// With -c: the song's audio in `dir`, saved from the media address
// `mediaUrl` as the file's recorded origin says (user.xdg.origin.url, kept
// by addressToRecord's rule), under one of the names its audio is given:
// named after `pageTitle` or, without one, after the video's name
// `videoName`, with the extension of any audio container the helper writes,
// or a numbered name of those. The file's name, or std::nullopt.
std::optional<std::string> savedSongAudio(const std::filesystem::path& dir, std::string_view pageTitle,
                                          std::string_view videoName, std::string_view mediaUrl);

}  // namespace sorvik::cli
