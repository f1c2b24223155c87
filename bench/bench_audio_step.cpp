// The audio step of sorvik-get as a user meets it: a whole `sorvik-get -x`
// run minus the same run without -x, both reading the play pages and
// downloading the videos from a static loopback server, against what the
// same audio costs with FFmpeg's command line, a whole process per song:
//   ffmpeg -i in.mp4 -vn -c:a copy out.m4a
// Three cases: one song video of 100 MiB (640x360 noise at about 21 Mbit/s,
// 40 s), one song of three minutes (640x360 at 1 Mbit/s), and a list of
// eight such songs, for which ffmpeg runs eight times, one after another.
// The files are made here with FFmpeg's libraries; ffmpeg reads its input
// from the page cache, as the helper reads the video just downloaded.
//
// Every run writes into an empty folder, removed and the disk synced after
// it, outside the timing. After one unmeasured run of each side, checked,
// the sides take turns round by round in an order that rotates; the step
// of a round is its -x run minus its run without, and the medians of the
// steps and of ffmpeg's runs are compared, with their spread.
//
// usage: bench_audio_step --get PATH_TO_SORVIK_GET [--rounds 7] [--only CASE]
//                         [--baseline ANOTHER_SORVIK_GET]  (its step, a row of its own)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media_video.h"
#include "ratio_line.h"
#include "static_site.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using sorvik::bench::RatioTarget;

struct Case {
  const char* name;
  int songs;
  bool large;  // the 100 MiB video, else the three-minute song
};

constexpr Case kCases[] = {
    {"mp4_100MiB", 1, true},
    {"song_3min", 1, false},
    {"songs8_3min", 8, false},
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_audio_step: %s\n", what.c_str());
  std::exit(1);
}

std::string makeVideo(bool large) {
  sorvik::sample::MediaRecipe recipe;
  recipe.muxer = "mp4";
  recipe.audioEncoder = "aac";
  recipe.videoEncoder = "libx264";
  recipe.width = 640;
  recipe.height = 360;
  recipe.framesPerSecond = 25;
  recipe.keyFrameInterval = 50;
  if (large) {
    // As bench_remux's: noise at a bit rate that fills 100 MiB in 40 s.
    recipe.noisyPicture = true;
    recipe.seconds = 40;
    recipe.videoBitRate = static_cast<int>((100ull << 20) * 8 / 40);
  } else {
    recipe.seconds = 180;
    recipe.videoBitRate = 1'000'000;
  }
  return sorvik::sample::makeMediaFile(recipe);
}

// The play pages /play/id_N.html, titled "歌N - 林小雨 - Sorvik示例站" in
// UTF-8, each naming /works/songN.mp4; every media file holds the case's
// video. Answers made between runs only.
class Site {
 public:
  Site() : m_server([this](std::string_view path) { return answerFor(path); }, 16) {}

  void setCase(int songs, std::shared_ptr<const std::string> video) {
    m_pages.clear();
    for (int i = 0; i < songs; ++i) {
      const std::string page =
          "<html><head><meta charset=\"utf-8\"><title>歌" + std::to_string(i) +
          " - 林小雨 - Sorvik示例站</title></head><body><script>var song = {worksUrl:\"" +
          url("/works/song" + std::to_string(i) + ".mp4") + "\", singer:\"x\"};</script></body></html>";
      m_pages.push_back(std::make_shared<const sorvik::bench::StaticAnswer>(
          "text/html; charset=utf-8", std::make_shared<const std::string>(page)));
    }
    m_media = std::make_shared<const sorvik::bench::StaticAnswer>("video/mp4", std::move(video));
  }
  std::string url(const std::string& path) const { return m_server.url(path); }

 private:
  std::shared_ptr<const sorvik::bench::StaticAnswer> answerFor(std::string_view path) const {
    const auto numberIn = [&](std::string_view prefix,
                              std::string_view suffix) -> std::optional<std::size_t> {
      if (!path.starts_with(prefix) || !path.ends_with(suffix)) return std::nullopt;
      const std::string_view digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
      std::size_t n = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
          n >= m_pages.size())
        return std::nullopt;
      return n;
    };
    if (const auto page = numberIn("/play/id_", ".html")) return m_pages[*page];
    if (numberIn("/works/song", ".mp4")) return m_media;
    return nullptr;
  }

  std::vector<std::shared_ptr<const sorvik::bench::StaticAnswer>> m_pages;
  std::shared_ptr<const sorvik::bench::StaticAnswer> m_media;
  sorvik::bench::StaticSite m_server;  // last: its threads go first
};

// Runs `args` in `cwd`, its output thrown away: its exit status and seconds.
std::pair<int, double> spawnAndWait(std::vector<std::string> args, const fs::path& cwd) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int started = ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return {127, 0};
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) fail("waitpid");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), seconds};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One contender: how it runs into an empty folder (its seconds), and what
// it must leave there.
struct Side {
  std::string name;
  std::function<double(const fs::path& dir)> run;
  std::function<bool(const fs::path& dir)> left;
  std::vector<double> seconds;
};

class Bench {
 public:
  Bench(std::string get, std::string baseline, int rounds)
      : m_get(std::move(get)), m_baseline(std::move(baseline)), m_rounds(rounds) {
    m_work = fs::temp_directory_path() / ("bench_audio_step-" + std::to_string(::getpid()));
    fs::create_directories(m_work);
  }
  ~Bench() { fs::remove_all(m_work); }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  void runCase(const Case& c, const std::shared_ptr<const std::string>& video) {
    std::printf("\n== %s: %d song(s), each a %.1f MiB MP4, from %s\n", c.name, c.songs,
                static_cast<double>(video->size()) / (1 << 20), m_site.url("/").c_str());
    std::fflush(stdout);
    m_site.setCase(c.songs, video);
    std::ofstream(m_work / "in.mp4", std::ios::binary) << *video;
    {
      std::ofstream pages(m_work / "pages.txt");
      for (int i = 0; i < c.songs; ++i)
        pages << m_site.url("/play/id_" + std::to_string(i) + ".html") << "\n";
    }
    std::vector<Side> sides = sidesFor(c);
    for (Side& side : sides) {
      const fs::path dir = freshFolder();
      side.run(dir);
      if (!side.left(dir)) fail(side.name + " did not leave what it should in " + dir.string());
      clearFolder(dir);
    }
    for (int round = 0; round < m_rounds; ++round)
      for (std::size_t k = 0; k < sides.size(); ++k) {
        Side& side = sides[(k + static_cast<std::size_t>(round)) % sides.size()];
        const fs::path dir = freshFolder();
        side.seconds.push_back(side.run(dir));
        clearFolder(dir);
      }
    report(c, sides);
  }

 private:
  std::vector<Side> sidesFor(const Case& c) {
    std::vector<Side> sides;
    const int songs = c.songs;
    const auto count = [songs](const fs::path& dir, std::string_view extension) {
      return std::count_if(fs::directory_iterator(dir), fs::directory_iterator(),
                           [&](const auto& entry) { return entry.path().extension() == extension; }) == songs;
    };
    const auto get = [&](const std::string& name, const std::string& program, bool audio) {
      std::vector<std::string> args{program, "-a", (m_work / "pages.txt").string(), "-o", "."};
      if (audio) args.insert(args.begin() + 1, "-x");
      sides.push_back({name,
                       [args, name](const fs::path& dir) {
                         const auto [status, seconds] = spawnAndWait(args, dir);
                         if (status != 0) fail(name + " ended with " + std::to_string(status));
                         return seconds;
                       },
                       [count, audio](const fs::path& dir) {
                         return audio ? count(dir, ".m4a") && !count(dir, ".mp4") : count(dir, ".mp4");
                       },
                       {}});
    };
    get("sorvik-get_-x", m_get, true);
    get("sorvik-get", m_get, false);
    if (!m_baseline.empty()) {
      get("baseline_-x", m_baseline, true);
      get("baseline", m_baseline, false);
    }
    const std::string input = (m_work / "in.mp4").string();
    sides.push_back({"ffmpeg",
                     [input, songs](const fs::path& dir) {
                       double total = 0;
                       for (int i = 0; i < songs; ++i) {
                         const auto [status, seconds] =
                             spawnAndWait({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i",
                                           input, "-vn", "-c:a", "copy", "out" + std::to_string(i) + ".m4a"},
                                          dir);
                         if (status != 0) fail("ffmpeg ended with " + std::to_string(status));
                         total += seconds;
                       }
                       return total;
                     },
                     [count](const fs::path& dir) { return count(dir, ".m4a"); },
                     {}});
    return sides;
  }

  fs::path freshFolder() const {
    const fs::path dir = m_work / "run";
    fs::create_directories(dir);
    return dir;
  }
  static void clearFolder(const fs::path& dir) {
    fs::remove_all(dir);
    ::sync();
  }

  static const Side& named(const std::vector<Side>& sides, const std::string& name) {
    for (const Side& side : sides)
      if (side.name == name) return side;
    fail("no side " + name);
  }

  // The step of each round: the -x run minus the run without, of the same round.
  static std::vector<double> steps(const Side& audio, const Side& plain) {
    std::vector<double> step;
    for (std::size_t i = 0; i < audio.seconds.size(); ++i)
      step.push_back(audio.seconds[i] - plain.seconds[i]);
    return step;
  }

  static void show(const std::string& name, const std::vector<double>& seconds) {
    const auto [fastest, slowest] = std::minmax_element(seconds.begin(), seconds.end());
    std::printf("%-20s median %8.1f ms  fastest %8.1f ms  slowest %8.1f ms\n", name.c_str(),
                1000 * median(seconds), 1000 * *fastest, 1000 * *slowest);
  }

  void report(const Case& c, const std::vector<Side>& sides) const {
    for (const Side& side : sides) show(side.name, side.seconds);
    const std::vector<double> ours = steps(named(sides, "sorvik-get_-x"), named(sides, "sorvik-get"));
    show("-x step", ours);
    const double ffmpeg = median(named(sides, "ffmpeg").seconds);
    std::printf(
        "\nThe audio step of sorvik-get -x (the run with -x minus the run without) against ffmpeg's "
        "whole process per song (our time / theirs, lower is better):\n");
    std::fputs(sorvik::bench::ratioLine(c.name, "sorvik-get_-x_step", "ffmpeg_whole", median(ours) / ffmpeg,
                                        RatioTarget::atMost(1.00))
                   .c_str(),
               stdout);
    if (!m_baseline.empty()) {
      const std::vector<double> before = steps(named(sides, "baseline_-x"), named(sides, "baseline"));
      show("baseline -x step", before);
      std::fputs(sorvik::bench::ratioLine(c.name, "baseline_-x_step", "ffmpeg_whole", median(before) / ffmpeg,
                                          RatioTarget::none())
                     .c_str(),
                 stdout);
    }
    std::fflush(stdout);
  }

  std::string m_get;
  std::string m_baseline;
  int m_rounds;
  Site m_site;
  fs::path m_work;
};

std::optional<std::string> argumentAfter(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == flag) return std::string(argv[i + 1]);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const auto get = argumentAfter(argc, argv, "--get");
  if (!get)
    fail("usage: bench_audio_step --get PATH_TO_SORVIK_GET [--rounds 7] [--only CASE] [--baseline PATH]");
  const auto baseline = argumentAfter(argc, argv, "--baseline");
  const int rounds = std::max(1, std::atoi(argumentAfter(argc, argv, "--rounds").value_or("7").c_str()));
  const std::string only = argumentAfter(argc, argv, "--only").value_or("");
  setenv("no_proxy", "*", 1);
  setenv("NO_PROXY", "*", 1);
  std::printf(
      "sorvik-get -x minus sorvik-get against ffmpeg -vn -c:a copy per song; %d rounds, sides in turn\n",
      rounds);
  std::fflush(stdout);

  Bench bench(fs::absolute(*get).string(), baseline ? fs::absolute(*baseline).string() : std::string(),
              rounds);
  std::shared_ptr<const std::string> large;
  std::shared_ptr<const std::string> song;
  for (const Case& c : kCases) {
    if (!only.empty() && only != c.name) continue;
    auto& video = c.large ? large : song;
    if (!video) video = std::make_shared<const std::string>(makeVideo(c.large));
    bench.runCase(c, video);
  }
}
