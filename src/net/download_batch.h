// The media downloads of one run: up to a number of transfers at once on
// libcurl's multi interface. Each download is a MediaTransfer, which owns
// its handle and its file and ends with its result; the batch only queues
// them, gives each a handle with the run's settings, runs the multi handle
// and hands the results back. Used from one thread, except wakeup(); several
// batches of one run share its claimed names (DownloadLanes).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/cookie_jar.h"
#include "net/media_transfer.h"
#include "net/transfer_bounds.h"
#include "net/transfer_pace.h"

namespace sorvik {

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
  // A failed transfer is tried again this many times when the retry rule
  // allows (retry_rule.h), after its wait; 0 for never.
  int retries = 0;
  // Told of each retry, one line ("name：重试 1/3：reason，1 秒后再试"), on
  // the thread that runs the batch.
  std::function<void(const std::string&)> retried;
  // Told what happened to a ".part" that was there ("继续下载…", "已保留…"),
  // on the thread that runs the batch.
  std::function<void(const std::string&)> note;
  // Shared with the other batches of the run; a batch keeps its own when null.
  std::shared_ptr<ClaimedNames> claimed;
};

// What one step of run() gives back.
struct BatchStep {
  std::vector<DownloadResult> ended;  // the downloads that ended, each once
  bool wakeFdReady = false;           // the wake descriptor became readable
};

class DownloadBatch {
 public:
  // Throws std::runtime_error when libcurl gives no multi handle.
  DownloadBatch(DownloadSettings settings, int maxRunning);
  DownloadBatch(const DownloadBatch&) = delete;
  DownloadBatch& operator=(const DownloadBatch&) = delete;

  // Queues a download; it starts when fewer than maxRunning run.
  void add(DownloadRequest request);
  // How many more downloads would start at once now: maxRunning less those
  // running, queued, about to start again and retries that are due. A retry
  // still waiting leaves its place to others meanwhile.
  int room() const;
  // Starts what fits, waits up to `timeout` (no longer than until the next
  // retry is due) for the transfers, for `wakeFd`
  // to become readable (when not -1) or for wakeup(), moves the transfers on
  // and returns those that ended. When libcurl's multi handle fails, every
  // running transfer ends with that failure.
  BatchStep run(std::chrono::milliseconds timeout, int wakeFd);

  // Ends a wait of run() early. Thread-safe. false when libcurl could not
  // wake it: the wait then lasts to its timeout.
  bool wakeup();

  // The running transfers in the order they started, then those waiting
  // for a retry.
  std::vector<DownloadStatus> status() const;
  // For an exit in the middle: the ".part" files of the running transfers
  // (and of those about to start again or waiting for a retry) that hold something, which stay for
  // --continue, each with every byte that arrived. An empty one that this
  // run made is removed.
  std::vector<KeptPart> keepParts();

 private:
  struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };
  // Takes an easy handle out of the multi handle.
  struct MultiRemoval {
    CURLM* multi = nullptr;
    void operator()(CURL* easy) const { curl_multi_remove_handle(multi, easy); }
  };
  struct Running {
    std::unique_ptr<MediaTransfer> transfer;
    std::unique_ptr<CURL, MultiRemoval> added;  // the transfer's handle in m_multi; goes first
    std::uint64_t serial = 0;                   // the order of the starts
  };

  std::vector<DownloadResult> startQueued();
  std::vector<DownloadResult> startDue();
  std::chrono::milliseconds untilNextDue(std::chrono::milliseconds timeout) const;
  std::optional<DownloadResult> start(std::unique_ptr<MediaTransfer> transfer, bool again);
  CURLcode applySettings(CURL* easy) const;
  std::optional<DownloadResult> ended(CURL* easy, CURLcode code);
  std::vector<DownloadResult> endAll(const std::string& reason);
  void keepForNext(MediaTransfer& transfer, bool handleReusable);
  EasyHandle spareHandle();
  std::vector<char> spareRoom();

  DownloadSettings m_settings;
  int m_maxRunning;
  std::unique_ptr<CURLM, MultiCleanup> m_multi;  // outlives every handle below
  FolderNames m_folder;                          // outlives every transfer below
  std::deque<DownloadRequest> m_queued;
  std::vector<std::unique_ptr<MediaTransfer>> m_restarts;  // to start again from byte 0, once
  struct Retry {
    std::chrono::steady_clock::time_point due;
    std::unique_ptr<MediaTransfer> transfer;
  };
  std::vector<Retry> m_retries;  // failed, to be tried again once due
  std::map<const MediaTransfer*, Running> m_running;
  std::uint64_t m_started = 0;
  // Left by ended transfers for the next ones (keepForNext).
  std::vector<EasyHandle> m_spareHandles;
  std::vector<std::vector<char>> m_spareRooms;
};

}  // namespace sorvik
