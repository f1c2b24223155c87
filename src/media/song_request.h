// What saveAudio is asked for the song of a saved play page video.
#pragma once

#include <filesystem>
#include <string_view>

#include "media/audio_file.h"

namespace sorvik::media {

// The audio of `video` beside it, named and tagged after the play page's
// title `pageTitle` (UTF-8, read by songTitle: "song - singer" and the tags
// title and artist) with the page's address `pageAddress` as the comment.
// Without a title, the file and its title tag are the video's name without
// its extension.
AudioRequest songAudioRequest(const std::filesystem::path& video, std::string_view pageTitle,
                              std::string_view pageAddress);

}  // namespace sorvik::media
