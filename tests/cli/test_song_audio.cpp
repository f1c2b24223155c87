// Which name a song's audio takes in place of its video.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/song_audio.h"

namespace sorvik::cli {
namespace {

TEST(NameHeldByVideo, TheAudioTakesTheNameItsOwnVideoHeld) {
  struct Row {
    const char* why;
    const char* audio;  // the name the audio helper gave the audio
    const char* video;
    const char* title;  // the play page's
    std::optional<std::string> held;
  };
  const Row rows[] = {
      {"an MP3 under its title", "纯标题歌曲 (1).mp3", "纯标题歌曲.mp3", "纯标题歌曲", "纯标题歌曲.mp3"},
      {"no title: after the video's name", "song (1).mp3", "song.mp3", "", "song.mp3"},
      {"song and singer", "晨光 - 林小雨 (1).mp3", "晨光 - 林小雨.mp3", "晨光 - 林小雨 - 站",
       "晨光 - 林小雨.mp3"},
      {"another file held the name before the video", "歌 (2).mp3", "歌 (1).mp3", "歌", "歌 (1).mp3"},
      {"no title, the video numbered", "song (1) (1).mp3", "song (1).mp3", "", "song (1).mp3"},
      {"another container", "晨光 - 林小雨.m4a", "晨光 - 林小雨 - 站.mp4", "晨光 - 林小雨 - 站",
       std::nullopt},
      {"the audio came first", "歌 (1).mp3", "歌 (2).mp3", "歌", std::nullopt},
      {"the audio has the plain name", "歌.mp3", "歌 (1).mp3", "歌", std::nullopt},
      {"the video's name is not the song's", "歌 (1).mp3", "别的.mp3", "歌", std::nullopt},
  };
  for (const Row& row : rows)
    EXPECT_EQ(nameHeldByVideo(row.audio, row.video, row.title), row.held) << row.why;
}

}  // namespace
}  // namespace sorvik::cli
