#include "cli/run_get.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "cli/address_list.h"
#include "cli/audio_stage.h"
#include "cli/list_pages.h"
#include "cli/page_readers.h"
#include "cli/progress_view.h"
#include "cli/shown_text.h"
#include "cli/song_audio.h"
#include "cli/version.h"
#include "extract/archive_entry.h"
#include "net/download_lanes.h"
#include "save/system_text.h"
#include "text/utf.h"

namespace sorvik::cli {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kRedrawEvery = 200ms;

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
std::vector<SlowPage> slowPages(const PageReaders& readers) {
  auto reading = readers.reading();
  std::sort(reading.begin(), reading.end(), [](const auto& a, const auto& b) { return a.since < b.since; });
  std::vector<SlowPage> slow;
  const auto now = Clock::now();
  for (const auto& page : reading) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - page.since).count();
    if (seconds >= 1) slow.push_back({page.address, static_cast<int>(seconds)});
  }
  return slow;
}

// One run over its pages, each page once: the pages read on the readers'
// threads, the songs of the list pages among them taken in as the lists are
// read, their media downloaded by the lanes, their audio written by the
// audio stage, and every outcome told and counted here, on the run's thread.
class GetLoop {
 public:
  GetLoop(const GetRun& run, const std::vector<std::string>& pages, ProgressView& view);
  // Until every page has its outcome; the exit status.
  int go();

 private:
  bool followSignals();
  void takeParsed();
  std::size_t newPage(std::string address);
  bool inArchive(const std::string& address) const;
  void skipArchived(std::size_t index);
  void listPartRead(std::size_t list, const ListPart& part);
  void listEnded(std::size_t list, const SongList& ended);
  void record(std::size_t index);
  std::string pageShown(std::size_t index) const;
  bool queuedAtOnce(std::size_t index, const PlayPage& page, const std::string& address);
  void pageRead(std::size_t index, const PlayPage& page);
  bool skipSavedAudio(std::size_t index, const PlayPage& page);
  void printInOrder();
  void downloadEnded(const DownloadResult& result, bool stopping);
  void freshAddress(std::size_t index, const PlayPage& page);
  void audioEnded(const AudioStage::Done& done);
  void succeed(std::size_t index, const std::string& message, bool savedBefore = false);
  void fail(std::size_t index, const std::string& reason);
  void redraw();
  int summary();
  void stopNow();
  std::string folderPath(const std::string& name) const;
  FetchOptions fetchOptions() const;
  DownloadSettings downloadSettings();

  const GetRun& m_run;
  const GetOptions& m_options;
  std::vector<std::string> m_pages;  // those listed, then the songs of their lists as they come
  ListPages m_lists;
  ProgressView& m_view;
  const std::string m_userAgent;
  DownloadLanes m_batch;
  AudioStage m_audio;
  std::vector<bool> m_succeeded;
  std::size_t m_resolved = 0;
  std::vector<std::optional<std::string>> m_printLines;  // --print's, in the order of the pages
  std::vector<std::string> m_pageTitles;                 // for --audio
  std::vector<std::string> m_mediaUrls;                  // likewise, the audio file's origin
  std::vector<std::optional<std::string>> m_audioThere;  // -k -c: the song's audio, saved already
  // A download refused with 403 or 410 while its play page is read again:
  // by page, for the few that need one (a result is hundreds of bytes).
  std::map<std::size_t, DownloadResult> m_expired;
  int m_saved = 0;
  int m_savedBefore = 0;  // of those, saved by an earlier run (with --continue)
  int m_archived = 0;     // songs the archive holds, not read (counted as saved, or with --print apart)
  int m_listsFailed = 0;  // list pages after the first that could not be read
  int m_unrecorded = 0;   // archive lines that could not be written
  Clock::time_point m_lastDrawn = Clock::now();
  // Filled by the reading threads, emptied here.
  std::mutex m_parsedMutex;
  std::deque<std::pair<std::size_t, PlayPage>> m_parsed;
  std::deque<std::pair<std::size_t, ListPart>> m_listParts;
  PageReaders m_reading;  // last: its threads call into the members above
};

GetLoop::GetLoop(const GetRun& run, const std::vector<std::string>& pages, ProgressView& view)
    : m_run(run),
      m_options(run.options),
      m_view(view),
      m_userAgent(run.options.userAgent.value_or(defaultUserAgent())),
      m_batch(downloadSettings(), run.options.jobs, DownloadLanes::lanesFor(run.options.jobs)),
      m_audio([this] { m_batch.wakeup(); }),
      // Twice as many page readers as downloads: a page read mostly waits for the
      // server (5000 small files: 0.63 s with one reader per download, 0.40 s with two).
      m_reading(
          utf8ToUtf16(run.options.charset.value_or("GB2312")), [this](std::size_t) { return fetchOptions(); },
          2 * run.options.jobs,
          [this](std::size_t index, PlayPage page, const std::string& address, bool again) {
            if (!again && queuedAtOnce(index, page, address)) return;
            {
              std::lock_guard lock(m_parsedMutex);
              m_parsed.emplace_back(index, std::move(page));
            }
            m_batch.wakeup();
          },
          [this](std::size_t list, ListPart part) {
            {
              std::lock_guard lock(m_parsedMutex);
              m_listParts.emplace_back(list, std::move(part));
            }
            m_batch.wakeup();
          }) {
  // The audio helper's start-up goes on while the first pages and videos
  // are fetched.
  if (m_options.audio && !m_options.printOnly) m_audio.startHelper();
  for (const std::string& address : pages) {
    const std::size_t index = newPage(address);
    const bool archived = inArchive(address);
    m_lists.listed(index, address, m_options.printOnly && !archived);
    if (archived)
      skipArchived(index);
    else
      m_reading.add(index, address);
  }
  // The lanes start while the first pages are read, not before: the first
  // download finds them ready, and --print needs none.
  if (m_options.printOnly) return;
  try {
    m_batch.start();
  } catch (...) {
    m_reading.stop();
    throw;
  }
}

DownloadSettings GetLoop::downloadSettings() {
  DownloadSettings settings;
  settings.dir = m_options.outputDir;
  settings.resume = m_options.resume;
  settings.userAgent = m_userAgent;
  settings.cookies = m_run.cookies;
  settings.proxy = m_options.proxy;
  settings.stallWindow = m_options.stallWindow;
  settings.retries = m_options.retries;
  // On a terminal the song's progress line shows its retries.
  settings.retried = [this](const std::string& text) {
    if (!m_run.terminal) m_view.message(text);
  };
  if (m_options.limitRate) settings.rate = std::make_shared<RateShare>(*m_options.limitRate);
  settings.note = [this](const std::string& text) { m_view.message(text); };
  return settings;
}

FetchOptions GetLoop::fetchOptions() const {
  FetchOptions options;
  options.userAgent = m_userAgent;
  options.followDeclaredCharset = !m_options.charset;
  options.cookies = m_run.cookies;
  options.proxy = m_options.proxy;
  return options;
}

int GetLoop::go() {
  while (m_resolved < m_pages.size()) {
    const BatchStep step = m_batch.run(kRedrawEvery, m_run.signalFd);
    const std::vector<DownloadResult>& ended = step.ended;
    if (step.wakeFdReady && followSignals()) {
      // What ended in this step is told as it stands, then the run stops.
      for (const DownloadResult& result : ended) downloadEnded(result, true);
      stopNow();
      return kExitInterrupted;
    }
    takeParsed();
    printInOrder();
    for (const DownloadResult& result : ended) downloadEnded(result, false);
    for (const AudioStage::Done& done : m_audio.takeDone()) audioEnded(done);
    redraw();
  }
  m_view.clear();
  return summary();
}

// Whether Ctrl-C came; a change of the terminal's size is followed.
bool GetLoop::followSignals() {
  const Signals arrived = readSignals(m_run.signalFd);
  if (arrived.resize) {
    m_view.followResize();
    m_lastDrawn = Clock::time_point();  // redrawn now, at the new width
  }
  return arrived.interrupt;
}

void GetLoop::takeParsed() {
  std::deque<std::pair<std::size_t, PlayPage>> arrived;
  std::deque<std::pair<std::size_t, ListPart>> listParts;
  {
    std::lock_guard lock(m_parsedMutex);
    arrived.swap(m_parsed);
    listParts.swap(m_listParts);
  }
  for (const auto& [index, page] : arrived) pageRead(index, page);
  for (const auto& [list, part] : listParts) listPartRead(list, part);
}

// A page of the run, listed or from a list: its index.
std::size_t GetLoop::newPage(std::string address) {
  m_pages.push_back(std::move(address));
  m_succeeded.push_back(false);
  if (m_options.printOnly) m_printLines.emplace_back();
  m_pageTitles.emplace_back();
  m_mediaUrls.emplace_back();
  m_audioThere.emplace_back();
  return m_pages.size() - 1;
}

bool GetLoop::inArchive(const std::string& address) const {
  if (m_run.archive == nullptr) return false;
  const std::optional<std::string> entry = archiveEntry(address);
  return entry && m_run.archive->holds(*entry);
}

// A song the archive holds is not read: counted as saved (with --print,
// apart from the addresses found), and no line is written for it again.
void GetLoop::skipArchived(std::size_t index) {
  m_succeeded[index] = true;
  ++m_resolved;
  ++m_archived;
  if (!m_options.printOnly) ++m_saved;
  m_view.message("已记录：" + pageShown(index));
}

// One page of list `list` read: its songs that are new to the run are read
// as listed pages are, in the list's place for --print.
void GetLoop::listPartRead(std::size_t list, const ListPart& part) {
  if (part.ended) {
    listEnded(list, *part.ended);
    return;
  }
  if (part.number == 1) m_lists.becameList(list);
  std::vector<std::pair<std::size_t, bool>> added;  // the page, and whether the archive holds it
  for (const ListedSong& song : part.songs) {
    const bool archived = inArchive(song.address);
    if (!m_lists.takeSong(list, song, m_pages.size(), m_options.printOnly && !archived)) continue;
    added.emplace_back(newPage(song.address), archived);
  }
  m_view.message(listPageLine(part, added.size()));
  for (const auto& [index, archived] : added) {
    if (archived)
      skipArchived(index);
    else
      m_reading.add(index, m_pages[index]);
  }
}

void GetLoop::listEnded(std::size_t list, const SongList& ended) {
  m_lists.ended(list);
  ++m_resolved;
  if (const std::optional<std::string> line = listEndLine(ended)) m_view.message(*line);
  if (ended.end == SongList::End::PageFailed) ++m_listsFailed;
}

// --archive: the line of a song saved or found saved.
void GetLoop::record(std::size_t index) {
  if (m_run.archive == nullptr || m_options.printOnly) return;
  const std::optional<std::string> entry = archiveEntry(m_pages[index]);
  if (!entry) return;
  if (const SystemResult<void> added = m_run.archive->add(*entry); !added) {
    ++m_unrecorded;
    m_view.message("无法写入下载记录文件“" + m_options.archiveFile.value_or(std::string()) + "”：" +
                   systemErrorText(added.error()));
  }
}

// The page's address, and the song's name when its list gave one.
std::string GetLoop::pageShown(std::size_t index) const {
  const std::string name = m_lists.nameOf(index);
  return shownText(m_pages[index]) + (name.empty() ? std::string() : "（" + shownText(name) + "）");
}

// On a reading thread: a page read for the first time whose media is simply
// to be downloaded (no --print, no audio to write) goes to the lanes from
// here, without waiting for the run's thread, and touches nothing of the
// run's but the lanes. Whether it went.
bool GetLoop::queuedAtOnce(std::size_t index, const PlayPage& page, const std::string& address) {
  if (m_options.printOnly || m_options.audio || page.outcome != PlayPage::Outcome::Found) return false;
  m_batch.add({index, page.mediaUrl, address, page.fileName});
  return true;
}

void GetLoop::pageRead(std::size_t index, const PlayPage& page) {
  if (m_expired.contains(index)) {
    freshAddress(index, page);
    return;
  }
  const bool found = page.outcome == PlayPage::Outcome::Found;
  if (m_options.printOnly) {
    m_printLines[index] =
        shownText(m_pages[index]) + "\t" + (found ? shownText(page.mediaUrl) : std::string());
    if (found)
      succeed(index, {});
    else
      fail(index, page.reason);
    return;
  }
  if (!found) {
    fail(index, page.reason);
    return;
  }
  if (skipSavedAudio(index, page)) return;
  m_pageTitles[index] = page.title;
  m_mediaUrls[index] = page.mediaUrl;
  m_batch.add({index, page.mediaUrl, m_pages[index], page.fileName});
}

// -x -c: a song whose audio is saved already from this media address is not
// downloaded again. With -k, its video still is when it is missing; the
// audio is not written again.
bool GetLoop::skipSavedAudio(std::size_t index, const PlayPage& page) {
  if (!m_options.audio || !m_options.resume) return false;
  const auto audio = savedSongAudio(m_options.outputDir, page.title, page.fileName, page.mediaUrl);
  if (!audio) return false;
  if (m_options.keepVideo) {
    m_audioThere[index] = folderPath(*audio);
    return false;
  }
  succeed(index, "已存在：" + folderPath(*audio), true);
  return true;
}

// --print keeps the order of the pages, a list's songs in its place.
void GetLoop::printInOrder() {
  if (!m_options.printOnly) return;
  for (const std::size_t index :
       m_lists.due([this](std::size_t page) { return m_printLines[page].has_value(); })) {
    m_view.clear();  // the same terminal, often: the lines go above the progress lines
    std::fprintf(m_run.out, "%s\n", m_printLines[index]->c_str());
  }
  std::fflush(m_run.out);
}

// The play page read again after its media address was refused (403,
// 410): the download goes on at the fresh address it gives, under the name
// it holds; a page that fails or gives the same address fails the song with
// the refusal.
void GetLoop::freshAddress(std::size_t index, const PlayPage& page) {
  const auto found = m_expired.find(index);
  DownloadResult expired = std::move(found->second);
  m_expired.erase(found);
  DownloadRequest again = std::move(*expired.freshAddressWanted);
  expired.freshAddressWanted.reset();
  if (page.outcome != PlayPage::Outcome::Found || page.mediaUrl == again.formerUrl) {
    expired.reason += page.outcome != PlayPage::Outcome::Found ? "（重新读取播放页失败：" + page.reason + "）"
                                                               : "（播放页给出的仍是同一地址）";
    downloadEnded(expired, false);
    return;
  }
  m_view.message("“" + expired.fileName + "”的媒体地址已失效（" + expired.reason +
                 "），改用播放页给出的新地址：" + shownText(page.mediaUrl));
  again.url = page.mediaUrl;
  m_mediaUrls[index] = page.mediaUrl;
  m_batch.add(std::move(again));
}

// `stopping`: Ctrl-C came; a saved video is told as saved and nothing more
// is begun for it (no fresh address, no audio).
void GetLoop::downloadEnded(const DownloadResult& result, bool stopping) {
  if (result.freshAddressWanted && !stopping) {
    m_expired.insert_or_assign(result.page, result);
    m_reading.readAgain(result.page, m_pages[result.page]);
    return;
  }
  const std::string where = folderPath(result.fileName);
  if (!result.saved()) {
    std::string reason = "下载“" + result.fileName + "”失败：" + result.reason;
    // Only a ".part" that is there and the download's own is named.
    if (result.kept)
      reason += "（已保留 " + result.kept->name +
                (result.kept->continuable ? "，可用 --continue 继续）"
                                          : "，它没有可核对的版本记录，--continue 会从头下载）");
    fail(result.page, reason);
    return;
  }
  const bool fromEarlierRun = result.end == DownloadEnd::SavedBefore;
  const std::string video = (fromEarlierRun ? "已存在：" : "已保存：") + where + "（" +
                            sizeText(static_cast<double>(result.bytes)) + "）";
  if (!m_options.audio || stopping) {
    succeed(result.page, video, fromEarlierRun);
  } else if (const auto& audio = m_audioThere[result.page]) {
    succeed(result.page, video + "，音频已存在：" + *audio, fromEarlierRun);
  } else {
    // A video found saved already by an earlier run is the user's: it stays.
    m_audio.add({result.page, where, m_pageTitles[result.page], m_pages[result.page],
                 m_mediaUrls[result.page], m_options.keepVideo || fromEarlierRun});
  }
}

void GetLoop::audioEnded(const AudioStage::Done& done) {
  if (done.step.saved)
    succeed(done.page, done.step.message);
  else
    fail(done.page, done.step.message);
}

void GetLoop::succeed(std::size_t index, const std::string& message, bool savedBefore) {
  m_succeeded[index] = true;
  ++m_resolved;
  if (m_options.printOnly) return;
  ++m_saved;
  m_savedBefore += savedBefore ? 1 : 0;
  m_view.message(message);
  record(index);
}

void GetLoop::fail(std::size_t index, const std::string& reason) {
  m_view.message("失败：" + pageShown(index) + "：" + shownText(reason));
  ++m_resolved;
}

void GetLoop::redraw() {
  if (!m_run.terminal || Clock::now() - m_lastDrawn < kRedrawEvery) return;
  const auto writing = m_audio.writing();
  m_view.update(m_batch.status(), slowPages(m_reading),
                writing ? std::span(&*writing, 1) : std::span<const AudioStage::Writing>());
  m_lastDrawn = Clock::now();
}

int GetLoop::summary() {
  // A list page is no song of its own: its songs are counted.
  const std::size_t pageCount = m_pages.size() - m_lists.lists();
  const std::string unit = m_lists.lists() ? " 首歌曲" : " 个网页";
  const auto good = static_cast<std::size_t>(std::count(m_succeeded.begin(), m_succeeded.end(), true));
  const std::size_t bad = pageCount - good;
  std::string failed = bad ? "，" + std::to_string(bad) + " 个失败" : std::string();
  if (m_listsFailed) failed += "，" + std::to_string(m_listsFailed) + " 个列表页没能读取";
  if (m_unrecorded) failed += "，" + std::to_string(m_unrecorded) + " 行下载记录没能写入";
  if (m_options.printOnly) {
    m_view.message("共 " + std::to_string(pageCount) + unit + "：找到 " +
                   std::to_string(good - static_cast<std::size_t>(m_archived)) + " 个媒体地址" +
                   (m_archived ? "，" + std::to_string(m_archived) + " 个已记录而没有读取" : std::string()) +
                   failed + "。");
  } else {
    std::string within = m_savedBefore ? std::to_string(m_savedBefore) + " 个已存在" : std::string();
    if (m_archived) within += (within.empty() ? "" : "，") + std::to_string(m_archived) + " 个已记录";
    m_view.message("共 " + std::to_string(pageCount) + unit + "：保存了 " + std::to_string(m_saved) +
                   " 个文件" + (within.empty() ? std::string() : "（其中 " + within + "）") + failed + "。");
  }
  return bad == 0 && m_listsFailed == 0 && m_unrecorded == 0 ? kExitSuccess : kExitSomeFailed;
}

// Ctrl-C: the page reads in flight are cancelled, the downloads stop and
// keep their ".part" files, and the song whose audio is being written is
// cancelled, which leaves no audio and keeps its video.
void GetLoop::stopNow() {
  m_reading.stop();
  m_view.clear();
  const auto parts = m_batch.stopAndKeepParts();
  for (const AudioStage::Done& done : m_audio.takeDone()) audioEnded(done);
  std::string text = "已中断。";
  if (!parts.empty()) {
    text += "保留了未完成的文件：";
    bool continuable = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      text += (i ? "、" : "") + parts[i].name +
              (parts[i].continuable ? "" : "（没有版本记录，--continue 会从头下载）");
      continuable = continuable || parts[i].continuable;
    }
    if (continuable) text += "（可用 --continue 继续下载）";
  }
  m_view.message(text);
  m_audio.stop();
  for (const AudioStage::Done& done : m_audio.takeDone()) m_view.message(done.step.message);
  std::fflush(m_run.out);
}

std::string GetLoop::folderPath(const std::string& name) const {
  return (std::filesystem::path(m_options.outputDir) / name).lexically_normal().string();
}

// The output folder, made when missing and checked for writing: before the
// first page is fetched, not after the last. Whether it can be used.
bool prepareFolder(const GetOptions& options, ProgressView& view) {
  std::error_code error;
  std::filesystem::create_directories(options.outputDir, error);
  if (error || !std::filesystem::is_directory(options.outputDir)) {
    view.message("无法使用文件夹“" + options.outputDir + "”：" +
                 (error ? systemErrorText(error.value()) : std::string("它不是文件夹")));
    return false;
  }
  if (const int unwritable = writeProbe(options.outputDir)) {
    view.message("无法写入文件夹“" + options.outputDir + "”：" + systemErrorText(unwritable));
    return false;
  }
  return true;
}

std::string listedText(int times) { return times == 2 ? "两次" : " " + std::to_string(times) + " 次"; }

}  // namespace

std::string defaultUserAgent() { return std::string("sorvik-get/") + kVersion; }

int runGet(const GetRun& run) {
  ProgressView view(run.err, run.terminal);
  if (!run.options.printOnly && !prepareFolder(run.options, view)) return kExitSomeFailed;
  const ListedPages listed = listedOnce(run.pages);
  for (const ListedPages::Repeat& repeat : listed.repeated)
    view.message("网页列出了" + listedText(repeat.times) + "，只读取一次：" + shownText(repeat.address));
  // The loop cannot start without the system's means (a libcurl multi
  // handle, an eventfd, memory): a message and a failed run, not an abort.
  try {
    GetLoop loop(run, listed.pages, view);
    return loop.go();
  } catch (const std::exception& error) {
    view.message(std::string("无法开始下载：系统资源不足（") + error.what() + "）");
    return kExitSomeFailed;
  }
}

}  // namespace sorvik::cli
