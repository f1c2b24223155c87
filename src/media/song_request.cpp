#include "media/song_request.h"

#include "extract/song_title.h"
#include "naming/utf.h"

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
  const SongTitle song = songTitle(utf8ToUtf16(pageTitle));
  request.name = utf16ToUtf8(songFileStem(song));
  request.tags.title = utf16ToUtf8(song.song);
  request.tags.artist = utf16ToUtf8(song.singer);
  return request;
}

}  // namespace sorvik::media
