/*
 * Fills an audio request from a video's path and its page's title and address; a page title takes
 * precedence over the video's own name, and the artist tag is set only then.
 */
#include "media/song_request.h"

#include "extract/song_title.h"

namespace sorvik::media {

AudioRequest songAudioRequest(const std::filesystem::path& video, std::string_view pageTitle,
                              std::string_view pageAddress) {
  AudioRequest request;
  request.media = video;
  request.dir = video.parent_path();
  request.tags.comment = pageAddress;
  if (pageTitle.empty()) {
    request.name = video.stem().string();
    request.tags.title = request.name;
    return request;
  }
  const Utf8SongTitle song = songTitle(pageTitle);
  request.name = songFileStem(song);
  request.tags.title = song.song;
  request.tags.artist = song.singer;
  return request;
}

}  // namespace sorvik::media
