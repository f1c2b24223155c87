// Media files made in code with FFmpeg's encoders and muxers: a tone or a
// melody as the audio, a moving gradient as the video. For the sample site's
// song videos and for the tests of the program's media handling.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace sorvik::sample {

struct MediaRecipe {
  std::string muxer;         // libavformat's name: "mp4", "flv", "webm", "matroska"...
  std::string audioEncoder;  // libavcodec's name: "aac", "libmp3lame", "libopus"; "" for none
  std::string videoEncoder;  // "libx264", "mpeg4"; "" for none
  double seconds = 2;
  int sampleRate = 44'100;  // Opus takes 48000 only
  // The mono signal, -1 to 1, at a time in seconds; a tone when empty.
  std::function<float(double)> signal;
  int width = 160;
  int height = 120;
  int framesPerSecond = 10;
  int keyFrameInterval = 10;  // frames
  int videoBitRate = 200'000;
  // Noise instead of the gradient: a picture that does not compress, for a
  // file of a given size.
  bool noisyPicture = false;
  // MP4 with its index (moov) before the media data, as a player streams it.
  // The muxer moves the index by reading the file back: it is written through
  // a temporary file for this.
  bool fastStart = false;
};

struct MediaError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole file's bytes. Throws MediaError when an encoder or the muxer is
// missing or fails.
std::string makeMediaFile(const MediaRecipe& recipe);

}  // namespace sorvik::sample
