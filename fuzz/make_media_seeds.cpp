// Writes the seed corpus of fuzz_remux (corpus/remux/): small real media
// files in the containers and codecs song videos come in, made with FFmpeg's
// encoders. Run it again after changing a recipe here; the files are committed.
//
//   make_media_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media_video.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_media_seeds <folder>\n");
    return 2;
  }
  struct Seed {
    const char* name;
    const char* muxer;
    const char* audio;
    const char* video;
    int sampleRate;
  };
  const std::vector<Seed> seeds = {
      {"aac-h264.mp4", "mp4", "aac", "libx264", 44'100},
      {"mp3-h264.flv", "flv", "libmp3lame", "libx264", 44'100},
      {"aac-h264.flv", "flv", "aac", "libx264", 44'100},
      {"opus.webm", "webm", "libopus", "", 48'000},
      {"vorbis.ogg", "ogg", "libvorbis", "", 44'100},
      {"flac-mpeg4.mkv", "matroska", "flac", "mpeg4", 44'100},
      {"pcm.wav", "wav", "pcm_s16le", "", 8'000},
      {"mp3.mp3", "mp3", "libmp3lame", "", 22'050},
      {"h264-only.mp4", "mp4", "", "libx264", 44'100},
  };
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (const Seed& seed : seeds) {
    sorvik::sample::MediaRecipe recipe;
    recipe.muxer = seed.muxer;
    recipe.audioEncoder = seed.audio;
    recipe.videoEncoder = seed.video;
    recipe.sampleRate = seed.sampleRate;
    recipe.seconds = 0.4;
    recipe.width = 32;
    recipe.height = 24;
    recipe.framesPerSecond = 10;
    recipe.keyFrameInterval = 2;
    const std::string bytes = sorvik::sample::makeMediaFile(recipe);
    std::ofstream(folder / seed.name, std::ios::binary) << bytes;
    std::printf("%s: %zu bytes\n", seed.name, bytes.size());
  }
  // The same song video cut off in the middle, and a page that is not media.
  sorvik::sample::MediaRecipe cut;
  cut.muxer = "flv";
  cut.audioEncoder = "aac";
  cut.videoEncoder = "libx264";
  cut.seconds = 0.4;
  cut.width = 32;
  cut.height = 24;
  std::string half = sorvik::sample::makeMediaFile(cut);
  half.resize(half.size() / 2);
  std::ofstream(folder / "cut.flv", std::ios::binary) << half;
  std::ofstream(folder / "error-page.mp4", std::ios::binary)
      << "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>\n";
  return 0;
}
