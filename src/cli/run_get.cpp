#include "cli/run_get.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "cli/page_readers.h"
#include "cli/progress_view.h"
#include "cli/shown_text.h"
#include "cli/song_audio.h"
#include "cli/version.h"
#include "net/download_lanes.h"
#include "save/system_text.h"
#include "text/utf.h"

namespace sorvik::cli {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kRedrawEvery = 200ms;

[[noreturn]] void stopNow(ProgressView& view, DownloadLanes& batch, std::FILE* out) {
  view.clear();
  const auto parts = batch.stopAndKeepParts();
  std::string text = "已中断。";
  if (!parts.empty()) {
    text += "保留了未完成的文件：";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "、" : "") + parts[i];
    text += "（可用 --continue 继续下载）";
  }
  view.message(text);
  std::fflush(out);
  ::_exit(kExitInterrupted);
}

// Whether a file can be made in `dir`: 0, or the errno of the attempt. A
// file made and removed again, since only that asks the file system itself
// (permissions, a read-only mount, a full inode table).
int writeProbe(const std::string& dir) {
  std::string name = dir + "/.sorvik-get-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(name.c_str());
  return 0;
}

struct Signals {
  bool interrupt = false;
  bool resize = false;
};

// What the signal handlers wrote since the last look.
Signals readSignals(int fd) {
  Signals signals;
  char bytes[64];
  ssize_t got = 0;
  while ((got = ::read(fd, bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      signals.interrupt = signals.interrupt || bytes[i] == kInterruptByte;
      signals.resize = signals.resize || bytes[i] == kResizeByte;
    }
  }
  return signals;
}

// The pages read for a second or more, oldest first: a slow page shows that
// it is under way.
std::vector<SlowPage> slowPages(const PageReaders& readers, const std::vector<std::string>& pages) {
  auto reading = readers.reading();
  std::sort(reading.begin(), reading.end(), [](const auto& a, const auto& b) { return a.since < b.since; });
  std::vector<SlowPage> slow;
  const auto now = Clock::now();
  for (const auto& page : reading) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - page.since).count();
    if (seconds >= 1) slow.push_back({pages[page.index], static_cast<int>(seconds)});
  }
  return slow;
}

}  // namespace

std::string defaultUserAgent() { return std::string("sorvik-get/") + kVersion; }

int runGet(const GetRun& run) {
  const GetOptions& options = run.options;
  ProgressView view(run.err, run.terminal);

  if (!options.printOnly) {
    std::error_code error;
    std::filesystem::create_directories(options.outputDir, error);
    if (error || !std::filesystem::is_directory(options.outputDir)) {
      view.message("无法使用文件夹“" + options.outputDir + "”：" +
                   (error ? systemErrorText(error.value()) : std::string("它不是文件夹")));
      return kExitSomeFailed;
    }
    // Before the first page is fetched, not after the last.
    if (const int unwritable = writeProbe(options.outputDir)) {
      view.message("无法写入文件夹“" + options.outputDir + "”：" + systemErrorText(unwritable));
      return kExitSomeFailed;
    }
  }

  const std::string userAgent = options.userAgent.value_or(defaultUserAgent());
  DownloadSettings settings;
  settings.dir = options.outputDir;
  settings.resume = options.resume;
  settings.userAgent = userAgent;
  settings.cookies = run.cookies;
  settings.proxy = options.proxy;
  settings.stallWindow = options.stallWindow;
  if (options.limitRate) settings.rate = std::make_shared<RateShare>(*options.limitRate);
  settings.note = [&view](const std::string& text) { view.message(text); };
  DownloadLanes batch(std::move(settings), options.jobs, DownloadLanes::lanesFor(options.jobs));

  const std::size_t pageCount = run.pages.size();
  std::vector<bool> succeeded(pageCount, false);
  std::size_t resolved = 0;
  std::vector<std::optional<std::string>> printLines(options.printOnly ? pageCount : 0);
  std::size_t nextPrinted = 0;
  std::vector<std::string> pageTitles(pageCount);  // for --audio
  int saved = 0;
  int savedBefore = 0;  // of those, saved by an earlier run (with --continue)

  const auto failPage = [&](std::size_t index, const std::string& reason) {
    view.message("失败：" + shownText(run.pages[index]) + "：" + shownText(reason));
    ++resolved;
  };

  // Filled by the reading threads, emptied here.
  std::mutex parsedMutex;
  std::deque<std::pair<std::size_t, PlayPage>> parsed;

  FetchOptions fetchOptions;
  fetchOptions.userAgent = userAgent;
  fetchOptions.followDeclaredCharset = !options.charset;
  fetchOptions.cookies = run.cookies;
  fetchOptions.proxy = options.proxy;
  const auto optionsFor = [&](std::size_t) { return fetchOptions; };
  // Twice as many page readers as downloads: a page read mostly waits for the
  // server (5000 small files: 0.63 s with one reader per download, 0.40 s with two).
  const int readers =
      static_cast<int>(std::min<std::size_t>(2 * static_cast<std::size_t>(options.jobs), pageCount));
  PageReaders reading(run.pages, utf8ToUtf16(options.charset.value_or("GB2312")), optionsFor, readers,
                      [&](std::size_t index, PlayPage page) {
                        {
                          std::lock_guard lock(parsedMutex);
                          parsed.emplace_back(index, std::move(page));
                        }
                        batch.wakeup();
                      });

  auto lastDrawn = Clock::now();
  // While an audio file is written: whether Ctrl-C came within `timeout`; a
  // change of the terminal's size is followed meanwhile.
  const auto waitForSignal = [&](std::chrono::milliseconds timeout) {
    if (run.signalFd < 0) return false;
    pollfd wait{run.signalFd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(timeout.count())) <= 0) return false;
    const Signals arrived = readSignals(run.signalFd);
    if (arrived.resize) view.followResize();
    return arrived.interrupt;
  };
  while (resolved < pageCount) {
    bool signalled = false;
    std::vector<DownloadResult> ended = batch.run(kRedrawEvery, run.signalFd, signalled);
    if (signalled) {
      const Signals arrived = readSignals(run.signalFd);
      if (arrived.interrupt) stopNow(view, batch, run.out);
      if (arrived.resize) {
        view.followResize();
        lastDrawn = Clock::time_point();  // redrawn now, at the new width
      }
    }

    std::deque<std::pair<std::size_t, PlayPage>> arrived;
    {
      std::lock_guard lock(parsedMutex);
      arrived.swap(parsed);
    }
    for (auto& [index, page] : arrived) {
      const bool found = page.outcome == PlayPage::Outcome::Found;
      if (options.printOnly) {
        printLines[index] =
            shownText(run.pages[index]) + "\t" + (found ? shownText(page.mediaUrl) : std::string());
        succeeded[index] = found;
        if (found) {
          ++resolved;
        } else {
          failPage(index, page.reason);
        }
      } else if (found) {
        pageTitles[index] = page.title;
        batch.add({index, page.mediaUrl, run.pages[index], page.fileName});
      } else {
        failPage(index, page.reason);
      }
    }
    // --print keeps the order of the pages.
    while (nextPrinted < printLines.size() && printLines[nextPrinted]) {
      view.clear();  // the same terminal, often: the lines go above the progress lines
      std::fprintf(run.out, "%s\n", printLines[nextPrinted]->c_str());
      ++nextPrinted;
    }
    if (!printLines.empty()) std::fflush(run.out);

    for (const DownloadResult& result : ended) {
      const std::filesystem::path where = std::filesystem::path(options.outputDir) / result.fileName;
      if (result.saved && options.audio) {
        // A video found saved already by an earlier run is the user's: it stays.
        const SongAudioStep step = saveSongAudio(where, pageTitles[result.page], run.pages[result.page],
                                                 options.keepVideo || result.alreadySaved, waitForSignal);
        if (step.interrupted) stopNow(view, batch, run.out);
        if (!step.saved) {
          failPage(result.page, step.message);
          continue;
        }
        succeeded[result.page] = true;
        ++saved;
        ++resolved;
        view.message(step.message);
        continue;
      }
      if (result.saved) {
        succeeded[result.page] = true;
        ++saved;
        savedBefore += result.alreadySaved ? 1 : 0;
        ++resolved;
        view.message((result.alreadySaved ? "已存在：" : "已保存：") + where.lexically_normal().string() +
                     "（" + sizeText(static_cast<double>(result.bytes)) + "）");
      } else {
        std::string reason = "下载“" + result.fileName + "”失败：" + result.reason;
        if (result.partKept) reason += "（已保留 " + result.fileName + ".part，可用 --continue 继续）";
        failPage(result.page, reason);
      }
    }
    if (run.terminal && Clock::now() - lastDrawn >= kRedrawEvery) {
      view.update(batch.status(), slowPages(reading, run.pages));
      lastDrawn = Clock::now();
    }
  }
  view.clear();

  const auto good = static_cast<std::size_t>(std::count(succeeded.begin(), succeeded.end(), true));
  const std::size_t bad = pageCount - good;
  if (options.printOnly) {
    view.message("共 " + std::to_string(pageCount) + " 个网页：找到 " + std::to_string(good) + " 个媒体地址" +
                 (bad ? "，" + std::to_string(bad) + " 个失败" : std::string()) + "。");
  } else {
    view.message("共 " + std::to_string(pageCount) + " 个网页：保存了 " + std::to_string(saved) + " 个文件" +
                 (savedBefore ? "（其中 " + std::to_string(savedBefore) + " 个已存在）" : std::string()) +
                 (bad ? "，" + std::to_string(bad) + " 个失败" : std::string()) + "。");
  }
  return bad == 0 ? kExitSuccess : kExitSomeFailed;
}

}  // namespace sorvik::cli
