// Which container an audio stream is written in, after its codec.
#pragma once

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <string_view>

namespace sorvik::media {

struct AudioContainer {
  std::string_view muxer;      // libavformat's name for the muxer
  std::string_view extension;  // with its dot
};

// AAC and ALAC go in ".m4a", MP3 in ".mp3", Opus in ".opus", Vorbis in
// ".ogg", FLAC in ".flac", PCM that WAV can hold in ".wav"; anything else,
// and anything the chosen container cannot hold, in Matroska audio, ".mka".
AudioContainer audioContainerFor(AVCodecID codec);

// Whether the container takes a cover picture (an attached JPEG).
bool holdsCover(const AudioContainer& container);

}  // namespace sorvik::media
