// The media downloads of one run: up to a number of transfers at once on
// libcurl's multi interface, each written to "name.ext.part" in the output
// folder (made at the first byte of the body, with its resume record) and
// renamed when complete. A body announced small enough to be gathered in
// one block is held in memory instead and, once complete, written to the
// folder without a name and linked under its name; its ".part" is made only
// when it fails or is interrupted with bytes to keep. Used from one thread,
// except wakeup(); several batches of one run share its claimed names
// (DownloadLanes).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "net/cookie_jar.h"
#include "net/transfer_bounds.h"
#include "net/transfer_pace.h"

namespace sorvik {

// The file names that the downloads of a run have taken, shared by every
// batch of the run: no two downloads ever write or continue the same file.
struct ClaimedNames {
  std::mutex mutex;
  std::set<std::string> names;
};

struct DownloadSettings {
  std::filesystem::path dir;  // where the files go; must exist
  // Continue a ".part" left by an earlier run for the same address and
  // version, and skip a media file saved already from the same address.
  bool resume = false;
  std::string userAgent;  // sent when not empty
  // Chosen for the media address and each redirect by their own rules (see
  // setCookies); none when null.
  const CookieJar* cookies = nullptr;
  std::optional<std::string> proxy;  // std::nullopt: the environment's (see setProxy)
  std::chrono::milliseconds connectTimeout = bounds::kConnect;
  // A transfer that receives fewer than stallBytes of its file in any
  // stallWindow is abandoned as stalled, its ".part" kept. No bound on the
  // whole: media files are large.
  std::chrono::milliseconds stallWindow = bounds::kStallWindow;
  std::int64_t stallBytes = bounds::kStallBytes;
  long maxRedirects = bounds::kMaxRedirects;
  // The receiving speed of the whole run, which all its transfers share (on
  // every lane); none when null.
  std::shared_ptr<RateShare> rate;
  // Told what happened to a ".part" that was there ("继续下载…", "已保留…"),
  // on the thread that runs the batch.
  std::function<void(const std::string&)> note;
  // Shared with the other batches of the run; a batch keeps its own when null.
  std::shared_ptr<ClaimedNames> claimed;
};

struct DownloadRequest {
  std::size_t page = 0;  // the caller's number for it, handed back in the result
  std::string url;       // an absolute http or https address
  std::string pageUrl;   // the play page it came from, recorded with the file
  std::string fileName;  // the name wanted; a numbered one when it is taken
  // Which of fileName's numbered names (numberedFileName) the download
  // holds; 0, the name itself, until one is chosen.
  int number = 0;
};

struct DownloadResult {
  std::size_t page = 0;
  bool saved = false;
  std::string fileName;   // the name it has (or would have had)
  curl_off_t bytes = 0;   // in the file, saved or kept
  bool partKept = false;  // a failed download left its ".part" for --continue
  // Saved by an earlier run (as fileName), not downloaded again.
  bool alreadySaved = false;
  std::string reason;  // why it failed, in Chinese
};

// A running transfer, for the progress display.
struct DownloadStatus {
  std::string fileName;
  curl_off_t received = 0;  // bytes in the file so far
  curl_off_t total = -1;    // -1 when the server did not say
  double bytesPerSecond = 0;
};

class DownloadBatch {
 public:
  DownloadBatch(DownloadSettings settings, int maxRunning);
  ~DownloadBatch();
  DownloadBatch(const DownloadBatch&) = delete;
  DownloadBatch& operator=(const DownloadBatch&) = delete;

  // Queues a download; it starts when fewer than maxRunning run.
  void add(DownloadRequest request);
  // Whether anything is queued or running.
  bool busy() const { return !m_queued.empty() || !m_restarts.empty() || !m_running.empty(); }

  // Starts what fits, waits up to `timeout` for the transfers, for `wakeFd`
  // to become readable (when not -1) or for wakeup(), moves the transfers on
  // and returns those that ended. `wakeFdReady` tells whether wakeFd woke it.
  std::vector<DownloadResult> run(std::chrono::milliseconds timeout, int wakeFd, bool& wakeFdReady);

  // Ends a wait of run() early. Thread-safe.
  void wakeup();

  std::vector<DownloadStatus> status() const;
  // For an exit in the middle: the ".part" files of the running transfers
  // that hold something, which stay for --continue, each with every byte
  // that arrived. An empty one that this run made is removed.
  std::vector<std::string> keepParts();

  struct Transfer;

 private:
  std::vector<DownloadResult> startQueued();
  std::optional<DownloadResult> start(DownloadRequest request, bool restart);
  bool openPart(Transfer& transfer, bool restart);
  bool createPart(Transfer& transfer);
  bool takeNextName(Transfer& transfer);
  bool makeHeldPart(Transfer& transfer);
  std::optional<DownloadResult> saveWhole(Transfer& transfer);
  std::vector<char> spareRoom();
  CURL* spareHandle();
  void keepForNext(Transfer& transfer, CURLcode code);
  std::optional<DownloadResult> finish(Transfer& transfer, CURLcode code);
  bool taken(const std::string& name) const;  // with m_claimed->mutex held
  void note(const std::string& text) const;

  DownloadSettings m_settings;
  int m_maxRunning;
  CURLM* m_multi = nullptr;
  std::deque<DownloadRequest> m_queued;
  std::vector<std::unique_ptr<Transfer>> m_running;
  std::vector<DownloadRequest> m_restarts;  // to start again from byte 0, once
  std::shared_ptr<ClaimedNames> m_claimed;  // names in use by this run
  // The folder's names when the batch began, read at once rather than
  // probed name by name; std::nullopt when the folder could not be listed.
  std::optional<std::unordered_set<std::string>> m_present;
  // Left by ended transfers for the next ones (keepForNext).
  std::vector<CURL*> m_spareHandles;
  std::vector<std::vector<char>> m_spareRooms;
};

}  // namespace sorvik
