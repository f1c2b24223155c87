// sorvik-get on a batch: 50 play pages, each pointing at its own 4 MiB media
// file on a loopback server, with `sorvik-get -j 8`, against the curl command
// line fetching the 50 media addresses alone, already known, with
// `curl --parallel --parallel-max 8`. Both write into an empty folder on the
// same disk; each iteration is one whole run of the program. Before timing,
// both sides are checked to bring every file whole.
//
// usage: bench_get --get PATH_TO_SORVIK_GET [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "loopback_server.h"
#include "ratio_reporter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kCase = "pages50_media4MiB";
constexpr int kPages = 50;
constexpr std::size_t kMediaBytes = 4u * 1024 * 1024;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_get: %s\n", what.c_str());
  std::exit(1);
}

// One media file's bytes; every page's file holds the same ones, each
// under its own address and name.
const std::string& media() {
  static const std::string bytes = [] {
    std::string noise(kMediaBytes, '\0');
    std::uint32_t state = 2463534242u;
    for (char& byte : noise) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<char>(state);
    }
    return noise;
  }();
  return bytes;
}

std::string mediaPath(int i) { return "/works/song" + std::to_string(i) + ".mp3"; }
std::string pagePath(int i) { return "/play/id_" + std::to_string(i) + ".html"; }

void serveSite(sorvik::test::LoopbackServer& server) {
  server.server().Get(
      R"(/play/id_(\d+)\.html)", [&server](const httplib::Request& request, httplib::Response& response) {
        const int i = std::stoi(request.matches[1]);
        response.set_content("<html><head><title>song" + std::to_string(i) +
                                 "</title></head><body><script>var song = {worksUrl:\"" +
                                 server.url(mediaPath(i)) + "\", singer:\"x\"};</script></body></html>",
                             "text/html");
      });
  server.server().Get(R"(/works/song\d+\.mp3)", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(media().size(), "audio/mpeg",
                                  [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    return sink.write(media().data() + offset, length);
                                  });
  });
}

// Runs `args` (args[0] is the program) and waits; its exit status.
int runProgram(std::vector<std::string> args, const fs::path& cwd) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int started = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) fail("cannot start " + args[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) fail("waitpid");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Sides {
  std::string get;
  std::string curl;
  fs::path pageList;  // the play page addresses, for sorvik-get -a
  std::vector<std::string> mediaUrls;
  fs::path work;  // an empty folder for each run is made in here
};

std::vector<std::string> ourRun(const Sides& sides) {
  return {sides.get, "-j", "8", "-a", sides.pageList.string(), "-o", "."};
}

std::vector<std::string> curlRun(const Sides& sides) {
  std::vector<std::string> args{sides.curl, "--silent", "--fail", "--parallel", "--parallel-max", "8"};
  for (const std::string& url : sides.mediaUrls) {
    args.push_back("-O");
    args.push_back(url);
  }
  return args;
}

fs::path freshFolder(const Sides& sides) {
  const fs::path dir = sides.work / "run";
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void checkBothBringEveryFile(const Sides& sides) {
  const struct {
    const char* name;
    std::vector<std::string> args;
  } runs[] = {{"sorvik-get", ourRun(sides)}, {"curl", curlRun(sides)}};
  for (const auto& run : runs) {
    const fs::path dir = freshFolder(sides);
    if (runProgram(run.args, dir) != 0) fail(std::string(run.name) + " failed");
    for (int i = 0; i < kPages; ++i) {
      std::ifstream in(dir / ("song" + std::to_string(i) + ".mp3"), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      if (bytes.str() != media())
        fail(std::string(run.name) + " did not bring song" + std::to_string(i) + " whole");
    }
  }
}

void registerAll(const Sides& sides) {
  const std::string suffix = std::string("/") + kCase;
  const auto add = [&](const std::string& name, std::vector<std::string> args) {
    benchmark::RegisterBenchmark(
        (name + suffix).c_str(),
        [&sides, args, name](benchmark::State& state) {
          for (auto _ : state) {
            state.PauseTiming();
            const fs::path dir = freshFolder(sides);
            state.ResumeTiming();
            if (runProgram(args, dir) != 0) state.SkipWithError((name + " failed").c_str());
          }
          state.SetBytesProcessed(state.iterations() * kPages * static_cast<std::int64_t>(kMediaBytes));
        })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  };
  add("sorvik-get", ourRun(sides));
  add("curl_parallel", curlRun(sides));
}

std::optional<std::string> argumentAfter(int& argc, char** argv, std::string_view flag) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] != flag) continue;
    std::string value = argv[i + 1];
    for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
    argc -= 2;
    return value;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Sides sides;
  sides.get = argumentAfter(argc, argv, "--get").value_or("");
  if (sides.get.empty()) fail("usage: bench_get --get PATH_TO_SORVIK_GET [benchmark options]");
  sides.get = fs::absolute(sides.get).string();
  sides.curl = "/usr/bin/curl";
  if (::access(sides.curl.c_str(), X_OK) != 0) fail("no /usr/bin/curl");
  setenv("no_proxy", "*", 1);
  setenv("NO_PROXY", "*", 1);

  sorvik::test::LoopbackServer server;
  serveSite(server);
  // httplib listens with a backlog of 5: the connections that both sides
  // open at once would overflow it, and a dropped connection request waits
  // a second for its retry. The socket is listened on again with room.
  int listener = -1;
  server.server().set_socket_options([&listener](int socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listener = socket;
  });
  server.start();
  if (listener < 0 || ::listen(listener, SOMAXCONN) != 0) fail("cannot widen the server's listen backlog");

  sides.work = fs::temp_directory_path() / ("bench_get-" + std::to_string(::getpid()));
  fs::create_directories(sides.work);
  sides.pageList = sides.work / "pages.txt";
  {
    std::ofstream list(sides.pageList);
    for (int i = 0; i < kPages; ++i) {
      list << server.url(pagePath(i)) << "\n";
      sides.mediaUrls.push_back(server.url(mediaPath(i)));
    }
  }
  checkBothBringEveryFile(sides);
  std::printf("%d play pages, each with a %zu-byte media file, from %s; 8 downloads at once\n", kPages,
              kMediaBytes, server.url("/").c_str());

  registerAll(sides);
  sorvik::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\nsorvik-get (pages parsed, media saved) against curl fetching the media alone "
      "(our time / theirs, lower is better):\n");
  reporter.printCostRatio("sorvik-get", "curl_parallel", kCase, sorvik::bench::RatioTarget::atMost(1.15));
  benchmark::Shutdown();
  server.stop();
  fs::remove_all(sides.work);
}
