// Start-up of the real program against a bare browser (bare_browser): the
// time from spawning the process to its home page loaded, and the peak memory
// of the whole process tree (the program and its QtWebEngineProcess helpers)
// while starting and for a while after the load.
//
// Time and memory come from separate runs. Reading a process's
// smaps_rollup walks its whole address space under the lock its own mmap
// and page faults take: one sample of the four processes costs about 5 ms
// of a core, so sampling every 10 ms slowed the very start-up it measured,
// the program with more mappings the more, and the times jumped from run to
// run. A timed run only waits for the page's two requests.
//
// Both programs load the same play page from a loopback server on a fixed
// port (the real program has that address built in as its home page, the bare
// one takes it on its command line). The page's window.onload fetches
// "/loaded"; the server notes when that request arrives, so "loaded" means the
// same for both and is seen from outside. Memory is the sum of Pss over every
// descendant process, read from /proc/<pid>/smaps_rollup every 10 ms. Pss
// splits a shared page among all the processes that map it, other programs'
// too: other Qt WebEngine programs running meanwhile lower both sides' Pss,
// so the absolute numbers are only comparable on a quiet machine: with no
// other engine running, both programs' peak PSS stood at 214 and 185 MiB,
// and fell as far as half that while others ran (the levels that Pss jumps
// between from run to run). Each run says how many other processes mapped
// the engine, and the peak RSS summed over the tree, which they do not change
// (350 and 314 MiB, within 1 %), is reported beside it, with the spread of
// each ratio over the rounds. With the same other engines the memory stays
// within 1 % from run to run; the time to the load, most of which is
// the engine's own start, varies by a factor of two on a busy machine, in
// both programs alike, so it is taken from three times as many runs. After
// one unmeasured warm-up run each, the programs alternate in rounds of one
// run each, the timed rounds first. Ours / bare, lower is better: for the
// times, the ratio of the medians; for the memory, the median of the rounds'
// ratios, since both runs of a round share the other engines. Each median is
// printed with its lowest and highest run.
//
// usage: bench_startup --real PROGRAM --bare PROGRAM --port PORT
//                      [--runs 7] [--timed-runs 21] [--after-load-ms 1500] [--log FILE]
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "play_page.h"
#include "ratio_line.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_startup: %s\n", what.c_str());
  std::exit(1);
}

struct Options {
  std::string realProgram;
  std::string bareProgram;
  int port = 0;
  int runs = 7;        // sampled runs of each program
  int timedRuns = 21;  // timed runs of each program
  int afterLoadMs = 1500;
  std::string log = "/dev/null";  // the programs' own output
};

Options parseOptions(int argc, char** argv) {
  Options options;
  const std::map<std::string, std::function<void(const char*)>> setters = {
      {"--real", [&](const char* v) { options.realProgram = v; }},
      {"--bare", [&](const char* v) { options.bareProgram = v; }},
      {"--port", [&](const char* v) { options.port = std::atoi(v); }},
      {"--runs", [&](const char* v) { options.runs = std::atoi(v); }},
      {"--timed-runs", [&](const char* v) { options.timedRuns = std::atoi(v); }},
      {"--after-load-ms", [&](const char* v) { options.afterLoadMs = std::atoi(v); }},
      {"--log", [&](const char* v) { options.log = v; }},
  };
  bool understood = argc % 2 == 1;
  for (int i = 1; understood && i + 1 < argc; i += 2) {
    const auto setter = setters.find(argv[i]);
    understood = setter != setters.end();
    if (understood) setter->second(argv[i + 1]);
  }
  if (!understood || options.realProgram.empty() || options.bareProgram.empty() || options.port <= 0 ||
      options.runs <= 0 || options.timedRuns <= 0 || options.afterLoadMs < 0)
    fail(
        "usage: bench_startup --real PROGRAM --bare PROGRAM --port PORT "
        "[--runs 7] [--timed-runs 21] [--after-load-ms 1500] [--log FILE]");
  return options;
}

// ---- The loopback server ------------------------------------------------------

// Serves the play page and notes, for the run under way, when the page was
// asked for and when its onload reported back.
class PageServer {
 public:
  explicit PageServer(int port) : m_page(sorvik::bench::makePlayPage(64 * 1024, kOnLoad)) {
    m_server.Get(std::string(sorvik::bench::kPlayPath),
                 [this](const httplib::Request&, httplib::Response& response) {
                   noteFirst(m_requestedAt);
                   response.set_content(m_page, "text/html; charset=gbk");
                 });
    m_server.Get("/loaded", [this](const httplib::Request&, httplib::Response& response) {
      noteFirst(m_loadedAt);
      response.status = 204;
    });
    // SO_REUSEADDR alone, not httplib's SO_REUSEPORT: the fixed port may
    // still have connections in TIME_WAIT from the last run, and a server
    // already listening there must make this one fail, not share the port.
    m_server.set_socket_options([](socket_t socket) {
      const int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (!m_server.bind_to_port("127.0.0.1", port))
      fail("cannot listen on 127.0.0.1:" + std::to_string(port) + " (taken?)");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PageServer() {
    m_server.stop();
    m_thread.join();
  }
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  void beginRun() {
    m_requestedAt = kNotYet;
    m_loadedAt = kNotYet;
  }
  std::optional<Clock::time_point> requestedAt() const { return timeOf(m_requestedAt); }
  std::optional<Clock::time_point> loadedAt() const { return timeOf(m_loadedAt); }

 private:
  static constexpr const char* kOnLoad =
      "<script>window.onload = function () { fetch(\"/loaded\", {cache: \"no-store\"}); };</script>";
  static constexpr Clock::rep kNotYet = 0;

  static void noteFirst(std::atomic<Clock::rep>& when) {
    Clock::rep expected = kNotYet;
    when.compare_exchange_strong(expected, Clock::now().time_since_epoch().count());
  }
  static std::optional<Clock::time_point> timeOf(const std::atomic<Clock::rep>& when) {
    const Clock::rep ticks = when.load();
    if (ticks == kNotYet) return std::nullopt;
    return Clock::time_point(Clock::duration(ticks));
  }

  const std::string m_page;
  httplib::Server m_server;
  std::thread m_thread;
  std::atomic<Clock::rep> m_requestedAt{kNotYet};
  std::atomic<Clock::rep> m_loadedAt{kNotYet};
};

// ---- The process tree -----------------------------------------------------------

// Every process below `root`, from /proc/<pid>/stat's parent field.
std::vector<pid_t> descendantsOf(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // gone meanwhile
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent) children.emplace(parent, std::atoi(name.c_str()));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> pending = {root};
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    const auto [first, last] = children.equal_range(pid);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return found;
}

// A process's memory in KiB from one read of smaps_rollup: the proportional
// set size, and the resident set size, which unlike Pss (and unlike the
// private pages alone) does not depend on how many other processes map the
// same libraries; summed over a tree, it counts the pages that the tree's
// processes share once in each. Zero for a process gone meanwhile.
struct Memory {
  long pss = 0;
  long rss = 0;
};

Memory memoryOf(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  Memory memory;
  while (std::getline(rollup, line)) {
    const long kiB = std::atol(line.c_str() + line.find(':') + 1);  // "Pss:   1234 kB"
    if (line.rfind("Pss:", 0) == 0) memory.pss = kiB;
    if (line.rfind("Rss:", 0) == 0) memory.rss = kiB;
  }
  return memory;
}

// How many processes outside `tree` map the web engine's library: each one
// takes a share of its pages, and so lowers the Pss of both programs.
int otherEngineProcesses(const std::vector<pid_t>& tree) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::atoi(name.c_str());
    if (pid == ::getpid() || std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
    std::ifstream maps(entry.path() / "maps");
    std::string line;
    while (std::getline(maps, line)) {
      if (line.find("libQt6WebEngineCore") != std::string::npos) {
        ++count;
        break;
      }
    }
  }
  return count;
}

// ---- One run ----------------------------------------------------------------------

struct Program {
  std::string name;
  std::vector<std::string> argv;
};

// What a run measures: the times to the page's request and load alone, or the
// memory of the tree, sampled until a while after the load.
enum class Measure { Time, Memory };

struct RunResult {
  double requestedMs = 0;  // spawn to the page's request (a timed run)
  double loadedMs = 0;     // spawn to the page's onload report (a timed run)
  double peakPssMiB = 0;   // the rest from a sampled run
  double mainPssMiB = 0;   // the program's own process, at that peak
  double peakRssMiB = 0;   // summed over the tree, at its peak
  int processes = 0;       // the most at one sample
  int otherEngines = 0;    // processes of other programs that map the engine, at the end
};

std::vector<std::string> childEnvironment(const std::string& runtimeDir) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("QT_LOGGING_RULES=", 0) == 0 ||
        entry.rfind("XDG_RUNTIME_DIR=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("QT_QPA_PLATFORM=" SORVIK_BENCH_PLATFORM);
  env.push_back("QT_LOGGING_RULES=qt.webenginecontext.info=false");
  env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
  return env;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Kills every process of the run and reaps them all. The driver is a child
// subreaper, so that helpers orphaned by the kill are reaped here too.
void endRun(pid_t child) {
  ::kill(-child, SIGKILL);  // its process group
  for (pid_t pid : descendantsOf(::getpid())) ::kill(pid, SIGKILL);
  while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
}

RunResult runOnce(const Program& program, PageServer& server, const Options& options,
                  std::vector<std::string> env, Measure measure) {
  std::vector<std::string> args = program.argv;
  std::vector<char*> argv = pointersTo(args);
  std::vector<char*> envp = pointersTo(env);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, killed as one
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, options.log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);

  server.beginRun();
  const Clock::time_point spawnedAt = Clock::now();
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, argv[0], &files, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) fail("cannot start " + program.argv[0] + ": " + std::strerror(spawned));

  RunResult result;
  long peakKiB = 0;
  long mainAtPeakKiB = 0;
  long peakRss = 0;
  std::vector<pid_t> lastTree;
  const auto deadline = spawnedAt + std::chrono::seconds(60);
  const auto sampledAfterLoad = measure == Measure::Memory ? std::chrono::milliseconds(options.afterLoadMs)
                                                           : std::chrono::milliseconds(0);
  for (Clock::time_point tick = spawnedAt;; tick += std::chrono::milliseconds(10)) {
    if (measure == Measure::Memory) {
      long totalKiB = 0;
      long mainKiB = 0;
      long totalRss = 0;
      const std::vector<pid_t> tree = descendantsOf(::getpid());
      for (pid_t pid : tree) {
        const Memory memory = memoryOf(pid);
        totalKiB += memory.pss;
        totalRss += memory.rss;
        if (pid == child) mainKiB = memory.pss;
      }
      peakRss = std::max(peakRss, totalRss);
      lastTree = tree;
      if (totalKiB > peakKiB) {
        peakKiB = totalKiB;
        mainAtPeakKiB = mainKiB;
      }
      result.processes = std::max(result.processes, static_cast<int>(tree.size()));
    }

    const std::optional<Clock::time_point> loaded = server.loadedAt();
    if (loaded && Clock::now() >= *loaded + sampledAfterLoad) break;
    if (Clock::now() > deadline) {
      endRun(child);
      fail(program.name + ": no page loaded within 60 s (see " + options.log + ")");
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      endRun(child);
      fail(program.name + " ended before its page loaded (see " + options.log + ")");
    }
    std::this_thread::sleep_until(tick + std::chrono::milliseconds(10));
  }
  if (measure == Measure::Memory) result.otherEngines = otherEngineProcesses(lastTree);
  endRun(child);

  result.peakRssMiB = static_cast<double>(peakRss) / 1024.0;
  result.requestedMs = Milliseconds(*server.requestedAt() - spawnedAt).count();
  result.loadedMs = Milliseconds(*server.loadedAt() - spawnedAt).count();
  result.peakPssMiB = static_cast<double>(peakKiB) / 1024.0;
  result.mainPssMiB = static_cast<double>(mainAtPeakKiB) / 1024.0;
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A timed run shows its times; a sampled one its memory (its times are slowed
// by the sampling).
void printRun(const std::string& label, const Program& program, Measure measure, const RunResult& r) {
  if (measure == Measure::Time)
    std::printf("%-11s %-18s page asked %6.1f ms  loaded %6.1f ms\n", label.c_str(), program.name.c_str(),
                r.requestedMs, r.loadedMs);
  else
    std::printf(
        "%-11s %-18s peak PSS %6.1f MiB (main process %5.1f MiB)  peak RSS %6.1f MiB  %d processes, "
        "%d of other programs map the engine\n",
        label.c_str(), program.name.c_str(), r.peakPssMiB, r.mainPssMiB, r.peakRssMiB, r.processes,
        r.otherEngines);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) fail("cannot become a child subreaper");

  char runtimeTemplate[] = "/tmp/sorvik-bench-startup-XXXXXX";  // made 0700
  if (::mkdtemp(runtimeTemplate) == nullptr) fail("cannot make a runtime folder");
  const std::string runtimeDir = runtimeTemplate;
  const std::vector<std::string> env = childEnvironment(runtimeDir);

  PageServer server(options.port);
  const std::string url =
      "http://127.0.0.1:" + std::to_string(options.port) + std::string(sorvik::bench::kPlayPath);
  const Program programs[2] = {
      {std::filesystem::path(options.realProgram).filename().string(), {options.realProgram}},
      {std::filesystem::path(options.bareProgram).filename().string(), {options.bareProgram, url}},
  };
  std::printf(
      "page %s (64 KiB of GBK); QT_QPA_PLATFORM=offscreen; %d timed and %d sampled runs of each program, "
      "alternating; peak sampled until %d ms after the load\n",
      url.c_str(), options.timedRuns, options.runs, options.afterLoadMs);

  for (const Program& program : programs)
    printRun("warm-up", program, Measure::Memory, runOnce(program, server, options, env, Measure::Memory));
  // Rounds of one run of each program, which follow each other and so share
  // the machine's state: results[measure][program][round].
  std::vector<RunResult> results[2][2];
  const auto runRounds = [&](Measure measure, int rounds, const char* label) {
    for (int round = 1; round <= rounds; ++round)
      for (int p = 0; p < 2; ++p) {
        std::vector<RunResult>& runs = results[static_cast<int>(measure)][p];
        runs.push_back(runOnce(programs[p], server, options, env, measure));
        printRun(label + std::to_string(round), programs[p], measure, runs.back());
      }
  };
  runRounds(Measure::Time, options.timedRuns, "timed ");
  runRounds(Measure::Memory, options.runs, "sampled ");
  std::filesystem::remove_all(runtimeDir);

  // A figure over the runs of one program: its median, lowest and highest.
  struct Summary {
    double median = 0;
    double low = 0;
    double high = 0;
  };
  const auto summary = [&results](Measure measure, int p, double RunResult::*field) {
    std::vector<double> values;
    for (const RunResult& r : results[static_cast<int>(measure)][p]) values.push_back(r.*field);
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return Summary{median(values), *low, *high};
  };
  double loaded[2], asked[2];
  for (int p = 0; p < 2; ++p) {
    const Summary a = summary(Measure::Time, p, &RunResult::requestedMs);
    const Summary l = summary(Measure::Time, p, &RunResult::loadedMs);
    const Summary m = summary(Measure::Memory, p, &RunResult::peakPssMiB);
    const Summary u = summary(Measure::Memory, p, &RunResult::peakRssMiB);
    asked[p] = a.median;
    loaded[p] = l.median;
    const double mainPss = summary(Measure::Memory, p, &RunResult::mainPssMiB).median;
    std::printf(
        "median   %-18s page asked %6.1f ms (%.1f-%.1f)  loaded %6.1f ms (%.1f-%.1f)  "
        "peak PSS %6.1f MiB (%.1f-%.1f; main process %5.1f MiB)  peak RSS %6.1f MiB (%.1f-%.1f)\n",
        programs[p].name.c_str(), a.median, a.low, a.high, l.median, l.low, l.high, m.median, m.low, m.high,
        mainPss, u.median, u.low, u.high);
  }
  // The spread of a ratio, ours / bare within each round; returns their
  // median.
  const auto spread = [&results](const char* what, Measure measure, double RunResult::*field) {
    const auto& rounds = results[static_cast<int>(measure)];
    std::vector<double> ratios;
    for (std::size_t i = 0; i < rounds[0].size(); ++i)
      ratios.push_back(rounds[0][i].*field / rounds[1][i].*field);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("spread   %-24s ours / bare per round %.2fx to %.2fx (median %.2fx)\n", what, *low, *high,
                median(ratios));
    return median(ratios);
  };
  spread("page asked", Measure::Time, &RunResult::requestedMs);
  spread("page loaded", Measure::Time, &RunResult::loadedMs);
  // The memory ratios are the medians of the rounds' ratios: the two runs of
  // a round see the same other engines, whose number can change between
  // rounds and moves both programs' Pss alike. Times are independent from run
  // to run, and their medians compared.
  const double pssRatio = spread("peak PSS", Measure::Memory, &RunResult::peakPssMiB);
  const double mainPssRatio = spread("main process PSS", Measure::Memory, &RunResult::mainPssMiB);
  const double rssRatio = spread("peak RSS", Measure::Memory, &RunResult::peakRssMiB);

  using sorvik::bench::RatioTarget;
  const auto report = [&programs](const char* caseName, double ratio, RatioTarget target) {
    std::fputs(sorvik::bench::ratioLine(caseName, programs[0].name, programs[1].name, ratio, target).c_str(),
               stdout);
  };
  std::printf("\nThe program against the bare browser (ours / bare, lower is better):\n");
  report("startup_to_page_loaded", loaded[0] / loaded[1], RatioTarget::atMost(1.05));
  report("startup_peak_pss", pssRatio, RatioTarget::atMost(1.10));
  report("startup_to_page_asked", asked[0] / asked[1], RatioTarget::none());
  report("startup_peak_pss_main", mainPssRatio, RatioTarget::none());
  report("startup_peak_rss", rssRatio, RatioTarget::none());
}
