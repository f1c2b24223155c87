#include "media/song_request.h"

#include "extract/song_title.h"
#include "save/file_origin.h"

namespace sorvik::media {

AudioRequest songAudioRequest(const std::filesystem::path& video, std::string_view pageTitle,
                              std::string_view pageAddress, std::string_view mediaAddress) {
  AudioRequest request;
  request.media = video;
  request.dir = video.parent_path();
  // The tag keeps the address as the file's attributes keep it: anyone who
  // has the file reads it.
  request.tags.comment = addressToRecord(std::string(pageAddress));
  request.origin = mediaAddress;
  request.referrer = pageAddress;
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
