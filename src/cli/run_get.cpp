#include "cli/run_get.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "cli/download_lanes.h"
#include "cli/page_readers.h"
#include "cli/progress_view.h"
#include "cli/version.h"
#include "naming/utf.h"

namespace sorvik::cli {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kRedrawEvery = 200ms;

[[noreturn]] void stopNow(ProgressView& view, DownloadLanes& batch, std::FILE* out) {
  view.clear();
  const auto parts = batch.stopAndListParts();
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

}  // namespace

std::string defaultUserAgent() { return std::string("sorvik-get/") + kVersion; }

int runGet(const GetRun& run) {
  const GetOptions& options = run.options;
  ProgressView view(run.err, run.terminal);

  if (!options.printOnly) {
    std::error_code error;
    std::filesystem::create_directories(options.outputDir, error);
    if (error || !std::filesystem::is_directory(options.outputDir)) {
      view.message("无法使用文件夹“" + options.outputDir + "”：" + (error ? error.message() : "不是文件夹"));
      return kExitSomeFailed;
    }
  }

  const std::string userAgent = options.userAgent.value_or(defaultUserAgent());
  DownloadSettings settings;
  settings.dir = options.outputDir;
  settings.resume = options.resume;
  settings.userAgent = userAgent;
  settings.cookies = run.cookies;
  DownloadLanes batch(std::move(settings), options.jobs, DownloadLanes::lanesFor(options.jobs));

  const std::size_t pageCount = run.pages.size();
  std::vector<bool> succeeded(pageCount, false);
  std::size_t resolved = 0;
  std::vector<std::optional<std::string>> printLines(options.printOnly ? pageCount : 0);
  std::size_t nextPrinted = 0;
  int saved = 0;

  const auto failPage = [&](std::size_t index, const std::string& reason) {
    view.message("失败：" + run.pages[index] + "：" + reason);
    ++resolved;
  };

  // Filled by the reading threads, emptied here.
  std::mutex parsedMutex;
  std::deque<std::pair<std::size_t, PlayPage>> parsed;

  FetchOptions fetchOptions;
  fetchOptions.userAgent = userAgent;
  const auto optionsFor = [&](std::size_t index) {
    FetchOptions forPage = fetchOptions;
    if (run.cookies != nullptr)
      forPage.cookieHeader = run.cookies->headerFor(run.pages[index], std::time(nullptr));
    return forPage;
  };
  // Twice as many page readers as downloads: a page read mostly waits for the
  // server (5000 small files: 0.63 s with one reader per download, 0.40 s with two).
  const int readers =
      static_cast<int>(std::min<std::size_t>(2 * static_cast<std::size_t>(options.jobs), pageCount));
  PageReaders reading(run.pages, utf8ToUtf16(options.charset), optionsFor, readers,
                      [&](std::size_t index, PlayPage page) {
                        {
                          std::lock_guard lock(parsedMutex);
                          parsed.emplace_back(index, std::move(page));
                        }
                        batch.wakeup();
                      });

  auto lastDrawn = Clock::now();
  while (resolved < pageCount) {
    bool interrupted = false;
    std::vector<DownloadResult> ended = batch.run(kRedrawEvery, run.interruptFd, interrupted);
    if (interrupted) stopNow(view, batch, run.out);

    std::deque<std::pair<std::size_t, PlayPage>> arrived;
    {
      std::lock_guard lock(parsedMutex);
      arrived.swap(parsed);
    }
    for (auto& [index, page] : arrived) {
      const bool found = page.outcome == PlayPage::Outcome::Found;
      if (options.printOnly) {
        printLines[index] = run.pages[index] + "\t" + (found ? page.mediaUrl : std::string());
        succeeded[index] = found;
        if (found) {
          ++resolved;
        } else {
          failPage(index, page.reason);
        }
      } else if (found) {
        batch.add({index, page.mediaUrl, page.fileName});
      } else {
        failPage(index, page.reason);
      }
    }
    // --print keeps the order of the pages.
    while (nextPrinted < printLines.size() && printLines[nextPrinted]) {
      std::fprintf(run.out, "%s\n", printLines[nextPrinted]->c_str());
      ++nextPrinted;
    }
    if (!printLines.empty()) std::fflush(run.out);

    for (const DownloadResult& result : ended) {
      const std::filesystem::path where = std::filesystem::path(options.outputDir) / result.fileName;
      if (result.saved) {
        succeeded[result.page] = true;
        ++saved;
        ++resolved;
        view.message("已保存：" + where.lexically_normal().string() + "（" +
                     sizeText(static_cast<double>(result.bytes)) + "）");
      } else {
        std::string reason = "下载“" + result.fileName + "”失败：" + result.reason;
        if (result.partKept) reason += "（已保留 " + result.fileName + ".part，可用 --continue 继续）";
        failPage(result.page, reason);
      }
    }
    if (run.terminal && Clock::now() - lastDrawn >= kRedrawEvery) {
      view.update(batch.status());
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
                 (bad ? "，" + std::to_string(bad) + " 个失败" : std::string()) + "。");
  }
  return bad == 0 ? kExitSuccess : kExitSomeFailed;
}

}  // namespace sorvik::cli
