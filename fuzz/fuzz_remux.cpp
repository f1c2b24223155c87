// Fuzzes saveAudio, the program's reading of untrusted media files: any
// bytes end with an outcome, a saved file under its name and nothing else
// left in the folder, and nothing at all when it fails.
//
// Input: the media file's bytes.
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "media/audio_file.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const sorvik::media::AudioResult& result) {
  std::fprintf(stderr, "fuzz_remux: %s (outcome %d, file \"%s\", detail \"%s\")\n", what,
               static_cast<int>(result.outcome), result.fileName.c_str(), result.detail.c_str());
  __builtin_trap();
}

const fs::path& workDir() {
  static const fs::path dir = [] {
    const fs::path made = fs::temp_directory_path() / ("sorvik-fuzz-remux-" + std::to_string(::getpid()));
    fs::create_directories(made / "out");
    return made;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path input = workDir() / "input.mp4";
  const fs::path out = workDir() / "out";
  std::ofstream(input, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  sorvik::media::AudioRequest request;
  request.media = input;
  request.dir = out;
  request.name = "song - singer";
  request.tags = {"song", "singer", "http://127.0.0.1/play/1.html"};
  const std::atomic<bool> never{false};
  const auto result = sorvik::media::saveAudio(request, never);

  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    ++files;
    if (result.outcome != sorvik::media::AudioOutcome::Saved) fail("a failure left a file", result);
    if (entry.path().filename() != result.fileName) fail("a saved file under another name", result);
  }
  if (result.outcome == sorvik::media::AudioOutcome::Saved && files != 1) fail("saved, but no file", result);
  if (result.outcome == sorvik::media::AudioOutcome::Cancelled) fail("cancelled unasked", result);
  for (const auto& entry : fs::directory_iterator(out)) fs::remove(entry.path());
  return 0;
}
