// How closely sorvik-get --limit-rate keeps its bound: runs that take about
// ten seconds at the rate (the whole run, all its downloads together), timed
// from start to exit, against the rate asked for. The ratio is the speed
// reached over the rate: at most 1.05 (and, the network being much faster
// than the bound, not far below 1) is the target.
//
// usage: bench_rate --get PATH_TO_SORVIK_GET [--rate BYTES_PER_SECOND]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ratio_line.h"
#include "static_site.h"

// For each case, main puts up a loopback site with small HTML pages that point at media bodies,
// runs the downloader on the page addresses through runSeconds, and turns the elapsed time into a
// printed ratio line. The site's handler reads the list of pages that main fills, so the list has
// to be complete before the child process starts. All cases share one scratch folder named after
// this process, emptied before each run.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using sorvik::bench::StaticAnswer;

struct Case {
  const char* name;
  int jobs;
  int files;  // of equal size, ten seconds' worth at the rate in all
};

// The arguments are taken by value because posix_spawn wants mutable char pointers; argv points
// into these strings, so they must outlive the spawn.
double runSeconds(std::vector<std::string> args, const fs::path& cwd) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added, so this directory change comes first and the relative
  // err.txt below lands in cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) std::exit(2);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal counts as failure too. Exiting here skips main's final clean-up, which
  // leaves err.txt in place to be read.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "sorvik-get failed (its messages: %s)\n", (cwd / "err.txt").c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string program;
  long long rate = 1024 * 1024;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--get") program = argv[i + 1];
    if (std::string_view(argv[i]) == "--rate") rate = std::atoll(argv[i + 1]);
  }
  if (program.empty()) {
    std::fprintf(stderr, "usage: bench_rate --get PATH_TO_SORVIK_GET [--rate BYTES_PER_SECOND]\n");
    return 2;
  }
  const Case cases[] = {
      {"rate: 1 file, -j 1", 1, 1},
      {"rate: 4 files, -j 4", 4, 4},
      {"rate: 9 files, -j 3", 3, 9},
  };
  const fs::path scratch = fs::temp_directory_path() / ("bench_rate-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    // Integer division drops a remainder: at the default rate, 10485760 / 9 gives 1165084 bytes
    // per file, 10485756 in all. The speed below is computed from this rounded size, so the loss
    // does not skew it.
    const std::size_t size = static_cast<std::size_t>(rate * 10 / c.files);
    const auto media = std::make_shared<const StaticAnswer>("application/octet-stream",
                                                            std::make_shared<const std::string>(size, 'x'));
    // Declared before the site because the handler captures it by reference, and so destroyed
    // after it.
    std::vector<std::shared_ptr<const StaticAnswer>> pages;
    std::unique_ptr<sorvik::bench::StaticSite> site;
    site = std::make_unique<sorvik::bench::StaticSite>(
        [&](std::string_view path) -> std::shared_ptr<const StaticAnswer> {
          if (path.starts_with("/m/")) return media;
          if (!path.starts_with("/play/")) return nullptr;
          // Skips the six characters of "/play/"; stoul stops at the first non-digit, so
          // "/play/3.html" gives 3.
          const std::size_t n = std::stoul(std::string(path.substr(6)));
          return n < pages.size() ? pages[n] : nullptr;
        },
        4);
    std::vector<std::string> args{program, "-j", std::to_string(c.jobs), "--limit-rate",
                                  std::to_string(rate)};
    // The pages can only be built once the site exists, since each embeds an address obtained from
    // it.
    for (int i = 0; i < c.files; ++i) {
      const std::string html = "<html><head><title>s" + std::to_string(i) +
                               "</title></head><body>\n<script>\nvar song = {\n  worksUrl:\"" +
                               site->url("/m/" + std::to_string(i) + ".bin") +
                               "\",\n  singer:\"x\"\n};\n</script></body></html>\n";
      pages.push_back(
          std::make_shared<const StaticAnswer>("text/html", std::make_shared<const std::string>(html)));
      args.push_back(site->url("/play/" + std::to_string(i) + ".html"));
    }
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const double seconds = runSeconds(args, scratch);
    // Counts media bytes only, not the HTML pages. Ten seconds' worth fetched in 8 s would give a
    // ratio of 1.25, above the target.
    const double reached = static_cast<double>(size) * c.files / seconds;
    char ours[64];
    char reference[64];
    std::snprintf(ours, sizeof ours, "%.0f B/s (%.2f s)", reached, seconds);
    std::snprintf(reference, sizeof reference, "%lld B/s", rate);
    std::fputs(sorvik::bench::ratioLine(c.name, ours, reference, reached / static_cast<double>(rate),
                                        sorvik::bench::RatioTarget::atMost(1.05))
                   .c_str(),
               stdout);
  }
  fs::remove_all(scratch);
  return 0;
}
