// sorvik-get on a batch against the general downloaders, in four cases: 50
// media files of 4 MiB, 500 of 256 KiB, 5000 of 1 KiB and one of 1 GiB, each
// behind its own play page, on two servers in turn: the benchmark's own
// static server, whose answers are built before the runs (static_site.h), so
// that the server is no side's limit, and nginx as a site tuned for downloads
// would run it (4 workers, connections kept without a limit, an open-file
// cache; nginx_site.h), when it is installed. The nginx rows end in "_nginx".
//
// sorvik-get -j 8 reads the play pages and saves their media; the peers -
// curl --parallel --parallel-max 8, wget2 with 8 threads and aria2c with 8
// downloads at once - fetch the media addresses alone, already known. A peer
// that is not installed is skipped with a line that says so. For the large
// file a limit row stands beside them: this process receiving the bytes over
// libcurl into memory and writing them with 1 MiB writes to the same folder.
//
// Every side writes into an empty folder on the same disk, which is removed
// (and the disk synced) after each run, outside the timing. After one
// unmeasured run each, in which every file is checked whole, the sides take
// turns, round by round (three times --rounds for the two cases of short
// runs), in an order that rotates; the medians are compared,
// with each side's spread (fastest and slowest run). The peak memory of
// sorvik-get (its maximum resident set) is measured in every run, and once
// more per case at -j 16.
//
// A case of its own compares sorvik-get with itself: a 500-song list on 10
// list pages (a singer's page and its next pages, read one at a time)
// against the same 500 play pages given one by one with -a (target: the
// list costs at most 1.05 times as much), on the static server.
//
// A last case, print_pages1KiB, times sorvik-get --print over 1, 1,000 and
// 10,000 play pages of 1 KiB, in turns: the cost of a page at 10,000 pages
// against that at 1,000 (each beyond the one page's run).
//
// usage: bench_get --get PATH_TO_SORVIK_GET [--rounds 5] [--only CASE]
//                  [--baseline ANOTHER_SORVIK_GET]  (a row of its own, beside the peers)
//        bench_get --get PATH_TO_SORVIK_GET --serve CASE  (serves, for a look by hand)
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "get_sites.h"
#include "ratio_line.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using sorvik::bench::GetSite;
using sorvik::bench::mediaName;
using sorvik::bench::RatioTarget;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;
constexpr double kRssBoundMiB = 64;
// The row of --baseline: not a peer, shown beside the others.
constexpr const char* kBaselineSide = "sorvik-get_baseline";

struct Case {
  const char* name;
  int files;
  std::size_t bytes;  // of each media file
  // Times --rounds: the cases whose runs take a tenth of a second or less
  // are the ones a busy machine moves most.
  int roundsFactor;
};

constexpr Case kCases[] = {
    {"pages50_media4MiB", 50, 4 * kMiB, 3},
    {"pages500_media256KiB", 500, 256 * kKiB, 3},
    {"pages5000_media1KiB", 5000, 1 * kKiB, 1},
    {"pages1_media1GiB", 1, 1024 * kMiB, 1},
};

// The songs of a case on list pages, in order, `songs / listPages` on each.
struct ListCase {
  const char* name;
  Case songs;
  int listPages;
};

constexpr ListCase kListCases[] = {
    {"list500_pages10", {"list500_pages10", 500, 256 * kKiB, 1}, 10},
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_get: %s\n", what.c_str());
  std::exit(1);
}

// `size` bytes of noise, the same on every call: no side can compress them.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

struct RunResult {
  int status = 0;
  double seconds = 0;
  double maxRssMiB = 0;  // of a spawned program
};

// Runs `args` (args[0] is the program) in `cwd`, its output thrown away,
// and waits for it.
RunResult spawnAndWait(std::vector<std::string> args, const fs::path& cwd) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int started = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  RunResult result;
  if (started != 0) {
    result.status = 127;
    return result;
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) fail("wait4");
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.maxRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB
  return result;
}

// Starts the programs from a small process of its own, forked before this one
// grows. A child's maximum resident set counts the memory it was started
// from (posix_spawn's child shares its parent's until exec), and this
// process holds the media that it serves, 1 GiB of it for the large file.
class Launcher {
 public:
  Launcher() {
    int toLauncher[2], fromLauncher[2];
    if (::pipe2(toLauncher, O_CLOEXEC) != 0 || ::pipe2(fromLauncher, O_CLOEXEC) != 0) fail("pipe");
    m_pid = ::fork();
    if (m_pid < 0) fail("fork");
    if (m_pid == 0) {
      ::close(toLauncher[1]);
      ::close(fromLauncher[0]);
      serve(toLauncher[0], fromLauncher[1]);
      ::_exit(0);
    }
    ::close(toLauncher[0]);
    ::close(fromLauncher[1]);
    m_requests = toLauncher[1];
    m_results = fromLauncher[0];
  }
  ~Launcher() {
    ::close(m_requests);  // the launcher's read ends: it exits
    ::close(m_results);
    ::waitpid(m_pid, nullptr, 0);
  }
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  RunResult run(const std::vector<std::string>& args, const fs::path& cwd) const {
    std::string request = cwd.string() + '\0';
    for (const std::string& arg : args) request += arg + '\0';
    const std::uint64_t length = request.size();
    writeAll(m_requests, &length, sizeof length);
    writeAll(m_requests, request.data(), request.size());
    RunResult result;
    if (!readAll(m_results, &result, sizeof result)) fail("the launcher ended");
    return result;
  }

 private:
  static void writeAll(int fd, const void* data, std::size_t size) {
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) fail("cannot write to a pipe");
  }
  static bool readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = ::read(fd, bytes, size);
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  static void serve(int requests, int results) {
    std::uint64_t length = 0;
    while (readAll(requests, &length, sizeof length)) {
      std::string request(length, '\0');
      if (!readAll(requests, request.data(), request.size())) return;
      std::vector<std::string> fields;
      for (std::size_t at = 0; at < request.size();) {
        const std::size_t end = request.find('\0', at);
        fields.push_back(request.substr(at, end - at));
        at = end + 1;
      }
      const fs::path cwd = fields.front();
      fields.erase(fields.begin());
      const RunResult result = spawnAndWait(std::move(fields), cwd);
      writeAll(results, &result, sizeof result);
    }
  }

  pid_t m_pid = -1;
  int m_requests = -1;
  int m_results = -1;
};

// The limit for one large file: libcurl into memory, 1 MiB writes.
struct Gathered {
  int fd = -1;
  std::vector<char> block;
  bool failed = false;

  bool flush() {
    std::size_t done = 0;
    while (done < block.size()) {
      const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
      if (n < 0) return false;
      done += static_cast<std::size_t>(n);
    }
    block.clear();
    return true;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto& self = *static_cast<Gathered*>(userdata);
    const std::size_t length = size * count;
    self.block.insert(self.block.end(), data, data + length);
    if (self.block.size() >= kMiB && !self.flush()) return 0;
    return length;
  }
};

RunResult receiveAndWrite(const std::string& url, const fs::path& file) {
  const auto began = std::chrono::steady_clock::now();
  Gathered sink;
  sink.block.reserve(kMiB + CURL_MAX_WRITE_SIZE);
  sink.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (sink.fd < 0) fail("cannot create " + file.string());
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Gathered::onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);  // fewer, larger reads
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  const bool written = code == CURLE_OK && sink.flush();
  RunResult result;
  result.status = ::close(sink.fd) == 0 && written ? 0 : 1;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return result;
}

// One contender: a name and how it runs into an empty folder.
struct Side {
  using Run = std::function<RunResult(const fs::path& dir)>;
  Side(std::string name, Run run, bool ours = false)
      : name(std::move(name)), run(std::move(run)), ours(ours) {}

  std::string name;
  Run run;
  bool ours;
  std::vector<double> seconds;
  double maxRssMiB = 0;

  double median() const {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

struct Programs {
  std::string get;
  std::string baseline;  // another sorvik-get to compare with (--baseline), or empty
  std::string curl;      // empty when not installed
  std::string wget2;
  std::string aria2c;
};

std::string installed(const char* path) { return ::access(path, X_OK) == 0 ? path : std::string(); }

// The --print case: only the play pages are read, 1 KiB each, in lists of
// 1, 1,000 and 10,000. A page's cost at N pages is what N pages take beyond
// the one page's run, over N - 1.
constexpr int kPrintPages[] = {1, 1000, 10000};
constexpr std::size_t kPrintPageBytes = 1024;

class Bench {
 public:
  Bench(const Launcher& launcher, Programs programs, int rounds)
      : m_launcher(launcher), m_programs(std::move(programs)), m_rounds(rounds) {
    m_work = fs::temp_directory_path() / ("bench_get-" + std::to_string(::getpid()));
    fs::create_directories(m_work);
    m_sites.push_back(sorvik::bench::memorySite());
    if (auto nginx = sorvik::bench::nginxSite(m_work))
      m_sites.push_back(std::move(nginx));
    else
      std::printf("nginx did not start: the _nginx rows are skipped\n");
  }
  ~Bench() {
    m_sites.clear();  // nginx stopped before its folder goes
    fs::remove_all(m_work);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Serves case `c` from memory for programs run by hand (under strace or
  // perf): writes the lists, says where, and after each line on stdin tells
  // the requests and connections since the last; ends at the end of stdin.
  void serveCase(const Case& c) {
    GetSite& site = *m_sites.front();
    site.setCase(c.files, std::make_shared<const std::string>(noise(c.bytes)), 0);
    writeLists(site, c.files);
    site.takeCounts();
    std::printf("serving %s at %s; lists in %s (pages.txt, media.txt, media.curl)\n", c.name,
                site.pageUrl(0).c_str(), m_work.c_str());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
      const auto [connections, requests] = site.takeCounts();
      std::printf("%zu requests over %zu connections\n", requests, connections);
      std::fflush(stdout);
    }
  }

  // Case `c` on each server in turn.
  void runCase(const Case& c) {
    m_media = std::make_shared<const std::string>(noise(c.bytes));
    for (const auto& site : m_sites) {
      site->setCase(c.files, m_media, 0);
      runCaseOn(*site, c);
      site->clear();
    }
    m_media.reset();
  }

  // sorvik-get given the list's first page against sorvik-get given its
  // play pages with -a, the sides in turn as in runCase; on the static
  // server.
  void runListCase(const ListCase& c) {
    GetSite& site = *m_sites.front();
    std::printf("\n== %s: %d play pages on %d list pages, each with a %zu-byte media file, from %s\n", c.name,
                c.songs.files, c.listPages, c.songs.bytes, site.pageUrl(0).c_str());
    std::fflush(stdout);
    m_media = std::make_shared<const std::string>(noise(c.songs.bytes));
    site.setCase(c.songs.files, m_media, 0);
    site.setListPages(c.listPages);
    writeLists(site, c.songs.files);
    const std::string list = site.listUrl(1);
    std::vector<Side> sides;
    sides.emplace_back(
        "sorvik-get_list",
        [this, list](const fs::path& dir) {
          return m_launcher.run({m_programs.get, "-j", "8", "-o", ".", list}, dir);
        },
        true);
    sides.emplace_back("sorvik-get_pages",
                       [this](const fs::path& dir) { return m_launcher.run(ourArgs("8"), dir); });
    for (Side& side : sides) checkWhole(side, c.songs);
    for (int round = 0; round < m_rounds; ++round) {
      for (std::size_t k = 0; k < sides.size(); ++k) {
        Side& side = sides[(k + static_cast<std::size_t>(round)) % sides.size()];
        const RunResult result = timedRun(side);
        if (result.status != 0) fail(side.name + " failed with status " + std::to_string(result.status));
        side.seconds.push_back(result.seconds);
      }
    }
    for (const Side& side : sides) {
      const auto [fastest, slowest] = std::minmax_element(side.seconds.begin(), side.seconds.end());
      std::printf("%-22s median %8.3f s  fastest %8.3f s  slowest %8.3f s\n", side.name.c_str(),
                  side.median(), *fastest, *slowest);
    }
    std::printf("\nthe list against its pages given one by one (our time / theirs, lower is better):\n");
    std::fputs(sorvik::bench::ratioLine(c.name, "sorvik-get list", "sorvik-get -a pages",
                                        sides[0].median() / sides[1].median(), RatioTarget::atMost(1.05))
                   .c_str(),
               stdout);
    std::fflush(stdout);
    site.clear();
    m_media.reset();
  }

  // The --print case on each server: the cost of a page at 1,000 and at
  // 10,000 pages, which should be the same.
  void runPrint() {
    for (const auto& site : m_sites) {
      site->setCase(kPrintPages[2], nullptr, kPrintPageBytes);
      runPrintOn(*site);
      site->clear();
    }
  }

 private:
  std::vector<std::string> ourArgs(const std::string& jobs) const { return argsFor(m_programs.get, jobs); }
  std::vector<std::string> argsFor(const std::string& program, const std::string& jobs) const {
    return {program, "-j", jobs, "-a", (m_work / "pages.txt").string(), "-o", "."};
  }

  void runCaseOn(GetSite& site, const Case& c) {
    const std::string name = c.name + site.suffix();
    std::printf("\n== %s: %d play pages, each with a %zu-byte media file, from %s\n", name.c_str(), c.files,
                c.bytes, site.pageUrl(0).c_str());
    std::fflush(stdout);
    writeLists(site, c.files);
    std::vector<Side> sides = sidesFor(site, c);

    for (Side& side : sides) checkWhole(side, c);
    for (int round = 0; round < m_rounds * c.roundsFactor; ++round) {
      for (std::size_t k = 0; k < sides.size(); ++k) {
        Side& side = sides[(k + static_cast<std::size_t>(round)) % sides.size()];
        const RunResult result = timedRun(side);
        if (result.status != 0) fail(side.name + " failed with status " + std::to_string(result.status));
        side.seconds.push_back(result.seconds);
        side.maxRssMiB = std::max(side.maxRssMiB, result.maxRssMiB);
      }
    }
    // The memory bound holds at more transfers at once than the peers run.
    const RunResult wide = timedRun(
        Side("sorvik-get -j 16", [&](const fs::path& dir) { return m_launcher.run(ourArgs("16"), dir); }));
    if (wide.status != 0) fail("sorvik-get -j 16 failed");

    const double totalMiB = static_cast<double>(c.bytes) * c.files / static_cast<double>(kMiB);
    for (const Side& side : sides) {
      const auto [fastest, slowest] = std::minmax_element(side.seconds.begin(), side.seconds.end());
      std::printf("%-22s median %8.3f s  (%7.1f MiB/s)  fastest %8.3f s  slowest %8.3f s  spread %5.1f %%",
                  side.name.c_str(), side.median(), totalMiB / side.median(), *fastest, *slowest,
                  100.0 * (*slowest - *fastest) / side.median());
      if (side.ours) std::printf("  max RSS %.1f MiB", side.maxRssMiB);
      std::printf("\n");
    }
    std::printf("%-22s max RSS %.1f MiB\n", "sorvik-get -j 16", wide.maxRssMiB);
    report(name, sides, wide.maxRssMiB);
    std::fflush(stdout);
  }

  void runPrintOn(GetSite& site) {
    const std::string name = std::string("print_pages1KiB") + site.suffix();
    std::printf("\n== %s: sorvik-get --print -j 8 over 1, 1000 and 10000 play pages of 1 KiB, from %s\n",
                name.c_str(), site.pageUrl(0).c_str());
    std::vector<Side> sides;
    for (const int pages : kPrintPages) {
      const fs::path list = m_work / ("print" + std::to_string(pages) + ".txt");
      std::ofstream out(list);
      for (int i = 0; i < pages; ++i) out << site.pageUrl(i) << "\n";
      out.close();
      std::vector<std::string> args = {m_programs.get, "--print", "-j", "8", "-a", list.string()};
      sides.emplace_back(
          std::to_string(pages) + " pages",
          [this, args](const fs::path& dir) { return m_launcher.run(args, dir); }, true);
      if (m_launcher.run(args, m_work).status != 0) fail("sorvik-get --print failed");
    }
    // More rounds than the downloads: a run is short, and the figure is a
    // difference of two medians.
    const int rounds = 3 * m_rounds;
    for (int round = 0; round < rounds; ++round)
      for (std::size_t k = 0; k < sides.size(); ++k) {
        Side& side = sides[(k + static_cast<std::size_t>(round)) % sides.size()];
        const RunResult timed = side.run(m_work);
        if (timed.status != 0) fail("sorvik-get --print failed");
        side.seconds.push_back(timed.seconds);
        side.maxRssMiB = std::max(side.maxRssMiB, timed.maxRssMiB);
      }
    const auto perPage = [&](std::size_t k) {
      return (sides[k].median() - sides[0].median()) / (kPrintPages[k] - 1);
    };
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const auto [fastest, slowest] = std::minmax_element(sides[k].seconds.begin(), sides[k].seconds.end());
      std::printf("%-12s median %8.4f s  fastest %8.4f s  slowest %8.4f s  max RSS %.1f MiB",
                  sides[k].name.c_str(), sides[k].median(), *fastest, *slowest, sides[k].maxRssMiB);
      if (k > 0) std::printf("  %.2f us a page", 1e6 * perPage(k));
      std::printf("\n");
    }
    std::printf("\n--print, the cost of a page at 10000 pages against that at 1000:\n");
    std::fputs(sorvik::bench::ratioLine(name, "per_page_at_10000", "per_page_at_1000",
                                        perPage(2) / perPage(1), RatioTarget::atMost(1.20))
                   .c_str(),
               stdout);
    std::fflush(stdout);
  }

  void writeLists(const GetSite& site, int files) const {
    std::ofstream pages(m_work / "pages.txt");
    std::ofstream media(m_work / "media.txt");
    std::ofstream curlConfig(m_work / "media.curl");
    for (int i = 0; i < files; ++i) {
      pages << site.pageUrl(i) << "\n";
      media << site.mediaUrl(i) << "\n";
      curlConfig << "url = \"" << site.mediaUrl(i) << "\"\n";
    }
  }

  std::vector<Side> sidesFor(const GetSite& site, const Case& c) {
    std::vector<Side> sides;
    const std::string media = (m_work / "media.txt").string();
    sides.emplace_back(
        "sorvik-get", [this](const fs::path& dir) { return m_launcher.run(ourArgs("8"), dir); }, true);
    const auto peer = [&](const char* name, const std::string& program, std::vector<std::string> args) {
      if (program.empty()) {
        std::printf("%s is not installed: its row is skipped\n", name);
        return;
      }
      args.insert(args.begin(), program);
      sides.emplace_back(name, [this, args](const fs::path& dir) { return m_launcher.run(args, dir); });
    };
    peer("curl_parallel", m_programs.curl,
         {"--silent", "--fail", "--parallel", "--parallel-max", "8", "--remote-name-all", "--config",
          (m_work / "media.curl").string()});
    peer("wget2", m_programs.wget2, {"--no-config", "--quiet", "--max-threads=8", "--input-file=" + media});
    peer("aria2c", m_programs.aria2c,
         {"--no-conf=true", "--quiet=true", "--max-concurrent-downloads=8", "--input-file=" + media,
          "--dir=."});
    if (!m_programs.baseline.empty())
      sides.emplace_back(kBaselineSide, [this](const fs::path& dir) {
        return m_launcher.run(argsFor(m_programs.baseline, "8"), dir);
      });
    if (c.files == 1) {
      const std::string url = site.mediaUrl(0);
      sides.emplace_back("libcurl_1MiB_writes",
                         [url](const fs::path& dir) { return receiveAndWrite(url, dir / mediaName(0)); });
    }
    return sides;
  }

  // One run into a fresh folder, removed afterwards and the disk synced, so
  // that no run pays for the writes of the one before.
  RunResult timedRun(const Side& side) {
    const fs::path dir = m_work / "run";
    fs::create_directories(dir);
    const RunResult result = side.run(dir);
    fs::remove_all(dir);
    ::sync();
    return result;
  }

  void checkWhole(const Side& side, const Case& c) {
    const fs::path dir = m_work / "run";
    fs::create_directories(dir);
    if (side.run(dir).status != 0) fail(side.name + " failed");
    for (int i = 0; i < c.files; ++i) {
      const fs::path file = dir / mediaName(i);
      std::ifstream in(file, std::ios::binary);
      std::string bytes(c.bytes + 1, '\0');
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      if (bytes != *m_media) fail(side.name + " did not bring " + mediaName(i) + " whole");
    }
    fs::remove_all(dir);
    ::sync();
  }

  void report(const std::string& name, const std::vector<Side>& sides, double wideRssMiB) const {
    const Side& ours = sides.front();
    const Side* fastestPeer = nullptr;
    const Side* curl = nullptr;
    const Side* limit = nullptr;
    const Side* baseline = nullptr;
    for (const Side& side : sides) {
      if (&side == &ours) continue;
      if (side.name == kBaselineSide) {
        baseline = &side;
        continue;
      }
      if (side.name == "libcurl_1MiB_writes") {
        limit = &side;
        continue;
      }
      if (side.name == "curl_parallel") curl = &side;
      if (fastestPeer == nullptr || side.median() < fastestPeer->median()) fastestPeer = &side;
    }
    std::printf(
        "\nsorvik-get (pages read, media saved) against the peers fetching the media alone "
        "(our time / theirs, lower is better):\n");
    const auto line = [&](const std::string& caseName, const std::string& reference, double ratio,
                          RatioTarget target) {
      std::fputs(sorvik::bench::ratioLine(caseName, "sorvik-get", reference, ratio, target).c_str(), stdout);
    };
    if (fastestPeer != nullptr)
      line(name, "fastest=" + fastestPeer->name, ours.median() / fastestPeer->median(),
           RatioTarget::atMost(0.90));
    if (curl != nullptr) line(name, curl->name, ours.median() / curl->median(), RatioTarget::atMost(1.00));
    if (limit != nullptr)  // a speed: theirs / ours, higher is better
      line(name, limit->name, limit->median() / ours.median(), RatioTarget::atLeast(0.90));
    if (baseline != nullptr)
      line(name, baseline->name, ours.median() / baseline->median(), RatioTarget::none());
    line(name + "_rss_j8", "64MiB", ours.maxRssMiB / kRssBoundMiB, RatioTarget::atMost(1.00));
    line(name + "_rss_j16", "64MiB", wideRssMiB / kRssBoundMiB, RatioTarget::atMost(1.00));
  }

  const Launcher& m_launcher;
  Programs m_programs;
  int m_rounds;
  fs::path m_work;                                // the lists, the folder of each run and nginx's files
  std::vector<std::unique_ptr<GetSite>> m_sites;  // the static server first, then nginx
  std::shared_ptr<const std::string> m_media;     // of the case that runs
};

std::optional<std::string> argumentAfter(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == flag) return std::string(argv[i + 1]);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const Launcher launcher;  // first, while this process is small
  Programs programs;
  programs.get = argumentAfter(argc, argv, "--get").value_or("");
  if (programs.get.empty()) fail("usage: bench_get --get PATH_TO_SORVIK_GET [--rounds 5] [--only CASE]");
  programs.get = fs::absolute(programs.get).string();
  if (const auto baseline = argumentAfter(argc, argv, "--baseline"))
    programs.baseline = fs::absolute(*baseline).string();
  programs.curl = installed("/usr/bin/curl");
  programs.wget2 = installed("/usr/bin/wget2");
  programs.aria2c = installed("/usr/bin/aria2c");
  const int rounds = std::max(1, std::atoi(argumentAfter(argc, argv, "--rounds").value_or("5").c_str()));
  const std::string only = argumentAfter(argc, argv, "--only").value_or("");
  setenv("no_proxy", "*", 1);
  setenv("NO_PROXY", "*", 1);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  std::printf(
      "sorvik-get -j 8 against curl --parallel, wget2 and aria2c with 8 at once; %d rounds, "
      "sides in turn\n",
      rounds);
  Bench bench(launcher, programs, rounds);
  if (const auto serve = argumentAfter(argc, argv, "--serve")) {
    for (const Case& c : kCases)
      if (*serve == c.name) bench.serveCase(c);
    return 0;
  }
  for (const Case& c : kCases)
    if (only.empty() || only == c.name) bench.runCase(c);
  for (const ListCase& c : kListCases)
    if (only.empty() || only == c.name) bench.runListCase(c);
  if (only.empty() || only == "print_pages1KiB") bench.runPrint();
}
