// The song's audio out of a 100 MiB song video as the programs save it,
// through the audio helper sorvik-audio (a process of its own: start-up,
// bounds, then saveAudio: the audio copied into .m4a, tagged, with a cover
// frame decoded and encoded) against FFmpeg's own command line doing the
// copy alone,
//   ffmpeg -i in.mp4 -vn -c:a copy out.m4a
// and against reading the input file once, the least any remux can take.
// The helper is measured as the window uses it, started for the save, and
// as sorvik-get does, kept from one song to the next. saveAudio in this
// process, the cover alone and the helper's start-up (a run that answers at
// once) are measured too, for the shares of the whole.
// The file is made here (H.264 noise and AAC, in MP4) and stays in the page
// cache, so all three measure the work, not the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/audio_file.h"
#include "media/audio_helper.h"
#include "media/cancel_flag.h"
#include "media/cover_picture.h"
#include "media_video.h"
#include "ratio_reporter.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kCase = "mp4_100MiB";
constexpr std::uintmax_t kTargetBytes = 100u << 20;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_remux: %s\n", what.c_str());
  std::exit(1);
}

fs::path g_work;
fs::path g_input;

// A song video of about 100 MiB: 640x360 noise at a bit rate that fills it.
void makeInput() {
  sorvik::sample::MediaRecipe recipe;
  recipe.muxer = "mp4";
  recipe.audioEncoder = "aac";
  recipe.videoEncoder = "libx264";
  recipe.width = 640;
  recipe.height = 360;
  recipe.framesPerSecond = 25;
  recipe.keyFrameInterval = 50;
  recipe.noisyPicture = true;
  recipe.seconds = 40;
  recipe.videoBitRate = static_cast<int>(kTargetBytes * 8 / 40);
  const std::string bytes = sorvik::sample::makeMediaFile(recipe);
  std::ofstream(g_input, std::ios::binary) << bytes;
  std::printf("input: %s, %.1f MiB\n", g_input.c_str(), static_cast<double>(bytes.size()) / (1 << 20));
}

int runProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    fail("cannot start " + args[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) fail("waitpid");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ours(benchmark::State& state) {
  const fs::path dir = g_work / "ours";
  fs::create_directories(dir);
  const std::atomic<bool> never{false};
  sorvik::media::AudioRequest request;
  request.media = g_input;
  request.dir = dir;
  request.name = "晨光小调 - 林小雨";
  request.tags = {"晨光小调", "林小雨", "http://127.0.0.1:8642/play/id_1142340998430352635.html"};
  for (auto _ : state) {
    const auto result = sorvik::media::saveAudio(request, never);
    if (result.outcome != sorvik::media::AudioOutcome::Saved) state.SkipWithError("saveAudio failed");
    state.PauseTiming();
    fs::remove(dir / result.fileName);
    state.ResumeTiming();
  }
}

// The song's video in a folder of its own, where its audio goes.
fs::path songVideo(const std::string& folder) {
  const fs::path dir = g_work / folder;
  fs::create_directories(dir);
  const fs::path video = dir / "晨光小调 - 林小雨 - Sorvik示例站.mp4";
  if (!fs::exists(fs::symlink_status(video))) fs::create_symlink(g_input, video);
  return video;
}

// Saves the song's audio through `save` (a helper's saveSong) once per
// iteration, removing it outside the timing.
template <typename Save>
void saveEach(benchmark::State& state, const fs::path& video, Save save) {
  for (auto _ : state) {
    const auto song = save(video);
    if (song.outcome != sorvik::media::AudioOutcome::Saved) state.SkipWithError(song.text.c_str());
    state.PauseTiming();
    fs::remove(song.saved);
    state.ResumeTiming();
  }
}

constexpr const char* kTitle = "晨光小调 - 林小雨 - Sorvik示例站";
constexpr const char* kPage = "http://127.0.0.1:8642/play/id_1142340998430352635.html";
constexpr const char* kMedia = "http://127.0.0.1:8642/works/1.mp4";

// The window's way: the same save in a helper started for it, found beside
// this program.
void helper(benchmark::State& state) {
  const fs::path video = songVideo("helper");
  const auto& audio = sorvik::media::AudioHelper::get();
  if (!audio.found()) fail(audio.failure());
  const sorvik::media::CancelFlag never;
  saveEach(state, video,
           [&](const fs::path& song) { return audio.saveSong(song, kTitle, kPage, kMedia, never); });
}

// sorvik-get's way: the helper kept from one song to the next, started
// and asked once before the timing.
void helperKept(benchmark::State& state) {
  const fs::path video = songVideo("helper_kept");
  if (!sorvik::media::AudioHelper::get().found()) fail(sorvik::media::AudioHelper::get().failure());
  const sorvik::media::CancelFlag never;
  sorvik::media::HelperSession session;
  const auto save = [&](const fs::path& song) {
    return session.saveSong(song, kTitle, kPage, kMedia, never);
  };
  const auto first = save(video);
  if (first.outcome != sorvik::media::AudioOutcome::Saved) fail(first.text);
  fs::remove(first.saved);
  saveEach(state, video, save);
}

// The helper's start-up and end: a check of a file that is not media,
// which it answers after its first read.
void helperStartup(benchmark::State& state) {
  const fs::path page = g_work / "page.html";
  std::ofstream(page) << "<html></html>\n";
  const sorvik::media::CancelFlag never;
  for (auto _ : state)
    if (sorvik::media::AudioHelper::get().check(page, never).hasAudio) state.SkipWithError("audio in a page");
}

// The cover alone (decoding the key frame, encoding the JPEG), part of ours.
void cover(benchmark::State& state) {
  const std::atomic<bool> never{false};
  for (auto _ : state)
    if (!sorvik::media::coverPicture(g_input, never)) state.SkipWithError("no cover");
}

void ffmpeg(benchmark::State& state) {
  const fs::path out = g_work / "ffmpeg.m4a";
  for (auto _ : state) {
    if (runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", g_input.string(),
                    "-vn", "-c:a", "copy", out.string()}) != 0)
      state.SkipWithError("ffmpeg failed");
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
  }
}

void readOnce(benchmark::State& state) {
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const int fd = ::open(g_input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open the input");
    std::size_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_work = fs::temp_directory_path() / ("bench_remux-" + std::to_string(::getpid()));
  fs::create_directories(g_work);
  g_input = g_work / "song.mp4";
  makeInput();

  const std::string suffix = std::string("/") + kCase;
  benchmark::RegisterBenchmark(("helper" + suffix).c_str(), helper)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("helper_kept" + suffix).c_str(), helperKept)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("saveAudio" + suffix).c_str(), ours)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("helper_startup" + suffix).c_str(), helperStartup)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("cover" + suffix).c_str(), cover)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("ffmpeg_copy" + suffix).c_str(), ffmpeg)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("read_once" + suffix).c_str(), readOnce)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  sorvik::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\nThe audio through the helper (copy, tags, cover, in a process of its own) against ffmpeg's "
      "copy and against one read of the input (our time / theirs, lower is better):\n");
  reporter.printCostRatio("helper", "ffmpeg_copy", kCase, sorvik::bench::RatioTarget::atMost(1.0));
  reporter.printCostRatio("helper", "read_once", kCase, sorvik::bench::RatioTarget::none());
  // The helper kept from one song to the next, as sorvik-get keeps it.
  reporter.printCostRatio("helper_kept", "ffmpeg_copy", kCase, sorvik::bench::RatioTarget::atMost(1.0));
  reporter.printCostRatio("helper_kept", "helper", kCase, sorvik::bench::RatioTarget::none());
  // What the process costs: the helper's start-up against one read of the
  // file, and the whole in this process against the whole in the helper.
  reporter.printCostRatio("helper_startup", "read_once", kCase, sorvik::bench::RatioTarget::none());
  reporter.printCostRatio("saveAudio", "helper", kCase, sorvik::bench::RatioTarget::none());
  std::printf("\nThe work itself (saveAudio in this process):\n");
  reporter.printCostRatio("saveAudio", "ffmpeg_copy", kCase, sorvik::bench::RatioTarget::atMost(1.0));
  reporter.printCostRatio("saveAudio", "read_once", kCase, sorvik::bench::RatioTarget::atMost(1.5));
  // Of which the cover frame: its share of our time, for information.
  reporter.printCostRatio("cover", "saveAudio", kCase, sorvik::bench::RatioTarget::none());
  benchmark::Shutdown();
  fs::remove_all(g_work);
}
