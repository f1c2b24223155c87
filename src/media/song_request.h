// What saveAudio is asked for the song of a saved play page video.
#pragma once

#include <filesystem>
#include <string_view>

#include "media/audio_file.h"

namespace sorvik::media {

// The audio of `video` beside it, named and tagged after the play page's
// title `pageTitle` (UTF-8, read by songTitle: "song - singer" and the tags
// title and artist) with the page's address `pageAddress` as the comment,
// without user name, password or login options (addressToRecord). Without a
// title, the file and its title tag are the video's name without its
// extension. The file's origin attributes are `mediaAddress`, where the
// video was downloaded from, and `pageAddress`.
AudioRequest songAudioRequest(const std::filesystem::path& video, std::string_view pageTitle,
                              std::string_view pageAddress, std::string_view mediaAddress);

}  // namespace sorvik::media
