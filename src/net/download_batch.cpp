#include "net/download_batch.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "net/fetch_reason.h"
#include "net/http_get.h"
#include "net/transfer_safety.h"

namespace sorvik {
namespace {

// Larger receive buffers than libcurl's 16 KiB default: fewer writes of a
// large media file.
constexpr long kBufferSize = 256 * 1024;

std::string multiFailure(const char* what, CURLMcode code) {
  return std::string("libcurl ") + what + "（" + curl_multi_strerror(code) + "）";
}

}  // namespace

DownloadBatch::DownloadBatch(DownloadSettings settings, int maxRunning)
    : m_settings(std::move(settings)),
      m_maxRunning(maxRunning),
      m_multi(curl_multi_init()),
      m_folder(m_settings.dir, m_settings.claimed ? m_settings.claimed : std::make_shared<ClaimedNames>(),
               m_settings.note) {
  if (m_multi == nullptr) throw std::runtime_error("libcurl gives no multi handle");
}

void DownloadBatch::add(DownloadRequest request) { m_queued.push_back(std::move(request)); }

int DownloadBatch::room() const {
  const auto now = std::chrono::steady_clock::now();
  const auto due =
      std::count_if(m_retries.begin(), m_retries.end(), [now](const Retry& r) { return r.due <= now; });
  const auto taken = m_running.size() + m_queued.size() + m_restarts.size() + static_cast<std::size_t>(due);
  return std::max(0, m_maxRunning - static_cast<int>(taken));
}

bool DownloadBatch::wakeup() { return curl_multi_wakeup(m_multi.get()) == CURLM_OK; }

// The run's settings, the same on every transfer's handle: the bounds and
// safety of every fetch, the cookies, the proxy, the buffer and the user
// agent. libcurl's low-speed check only as a net under the stall rule, which
// always ends a transfer first: nothing for two windows is fewer than
// stallBytes in one.
CURLcode DownloadBatch::applySettings(CURL* easy) const {
  CurlOptionSetter set(easy);
  setTransferSafety(
      set, TransferBounds{m_settings.maxRedirects, m_settings.connectTimeout, 1,
                          std::chrono::duration_cast<std::chrono::seconds>(2 * m_settings.stallWindow)});
  setCookies(set, m_settings.cookies);
  setProxy(set, m_settings.proxy);
  set(CURLOPT_BUFFERSIZE, kBufferSize);
  if (!m_settings.userAgent.empty()) set(CURLOPT_USERAGENT, m_settings.userAgent.c_str());
  return set.code();
}

EasyHandle DownloadBatch::spareHandle() {
  if (m_spareHandles.empty()) return EasyHandle(curl_easy_init());
  EasyHandle easy = std::move(m_spareHandles.back());
  m_spareHandles.pop_back();
  return easy;
}

std::vector<char> DownloadBatch::spareRoom() {
  if (m_spareRooms.empty()) return {};
  std::vector<char> room = std::move(m_spareRooms.back());
  m_spareRooms.pop_back();
  return room;
}

// Keeps what an ended transfer leaves for the next, up to one for each
// transfer that may run: libcurl's handle (reset, with its buffers) and the
// room its body was gathered in, which the allocator would otherwise hand
// back to the system and fault in again for every file. The handle of a
// transfer that libcurl ended with an error is not kept: libcurl 7.88 keeps
// some state of a failure through a reset (see httpTransfer).
void DownloadBatch::keepForNext(MediaTransfer& transfer, bool handleReusable) {
  EasyHandle easy = transfer.releaseHandle();
  if (handleReusable && easy != nullptr && static_cast<int>(m_spareHandles.size()) < m_maxRunning) {
    curl_easy_reset(easy.get());
    m_spareHandles.push_back(std::move(easy));
  }
  if (static_cast<int>(m_spareRooms.size()) < m_maxRunning) m_spareRooms.push_back(transfer.releaseRoom());
}

// Starts `transfer`: prepared first unless it starts `again` from byte 0.
// Its result when it ended before it ran.
std::optional<DownloadResult> DownloadBatch::start(std::unique_ptr<MediaTransfer> transfer, bool again) {
  if (!again) {
    if (auto result = transfer->prepare()) return result;
  }
  // A transfer that cannot begin keeps its ".part" as any other that ends.
  if (auto result = transfer->begin(spareHandle(), {}, again ? std::vector<char>() : spareRoom()))
    return transfer->abandon(result->end, std::move(result->reason));
  CURLcode code = applySettings(transfer->handle());
  if (code == CURLE_OK)
    code = transfer->keepPace(m_settings.stallWindow, m_settings.stallBytes, m_settings.rate);
  if (code != CURLE_OK)
    return transfer->abandon(DownloadEnd::CannotStart,
                             failureReason(transferFailure(code, transfer->handle(), {}, 0), {}));
  if (const CURLMcode added = curl_multi_add_handle(m_multi.get(), transfer->handle()); added != CURLM_OK)
    return transfer->abandon(DownloadEnd::CannotStart, multiFailure("无法开始下载", added));
  const MediaTransfer* key = transfer.get();
  Running running{std::move(transfer), {nullptr, MultiRemoval{m_multi.get()}}, m_started++};
  running.added.reset(running.transfer->handle());
  m_running.emplace(key, std::move(running));
  return std::nullopt;
}

// The retries that are due start first, the oldest failure first.
std::vector<DownloadResult> DownloadBatch::startDue() {
  std::vector<DownloadResult> results;  // failed to start again
  const auto now = std::chrono::steady_clock::now();
  while (static_cast<int>(m_running.size()) < m_maxRunning) {
    const auto due =
        std::find_if(m_retries.begin(), m_retries.end(), [now](const Retry& r) { return r.due <= now; });
    if (due == m_retries.end()) break;
    std::unique_ptr<MediaTransfer> transfer = std::move(due->transfer);
    m_retries.erase(due);
    if (auto result = start(std::move(transfer), true)) results.push_back(std::move(*result));
  }
  return results;
}

// `timeout`, or less when a retry is due sooner.
std::chrono::milliseconds DownloadBatch::untilNextDue(std::chrono::milliseconds timeout) const {
  const auto now = std::chrono::steady_clock::now();
  for (const Retry& retry : m_retries)
    timeout = std::min(timeout, std::max(std::chrono::milliseconds(0),
                                         std::chrono::ceil<std::chrono::milliseconds>(retry.due - now)));
  return timeout;
}

std::vector<DownloadResult> DownloadBatch::startQueued() {
  std::vector<DownloadResult> results = startDue();  // failed to start, or saved already
  while (!m_restarts.empty() && static_cast<int>(m_running.size()) < m_maxRunning) {
    std::unique_ptr<MediaTransfer> transfer = std::move(m_restarts.back());
    m_restarts.pop_back();
    if (auto result = start(std::move(transfer), true)) results.push_back(std::move(*result));
  }
  while (!m_queued.empty() && static_cast<int>(m_running.size()) < m_maxRunning) {
    auto transfer = std::make_unique<MediaTransfer>(std::move(m_queued.front()), m_folder, m_settings.resume,
                                                    m_settings.retries);
    m_queued.pop_front();
    if (auto result = start(std::move(transfer), false)) results.push_back(std::move(*result));
  }
  return results;
}

// The transfer of `easy` ended with `code`: out of the multi handle, and
// its result, or std::nullopt when it is back in a queue to start again.
std::optional<DownloadResult> DownloadBatch::ended(CURL* easy, CURLcode code) {
  const auto found = m_running.find(MediaTransfer::of(easy));
  if (found == m_running.end()) {
    curl_multi_remove_handle(m_multi.get(), easy);  // not one of ours: cannot happen
    return std::nullopt;
  }
  Running running = std::move(found->second);
  m_running.erase(found);
  const CURLMcode removed = curl_multi_remove_handle(m_multi.get(), running.added.release());
  MediaTransfer& transfer = *running.transfer;
  if (removed != CURLM_OK)  // the handle stays with the transfer, which is not run again
    return transfer.abandon(DownloadEnd::TransferFailed, multiFailure("出错", removed));
  MediaTransfer::Ending ending = transfer.finish(code);
  keepForNext(transfer, code == CURLE_OK);
  if (ending.startAgain) {
    m_restarts.push_back(std::move(running.transfer));
    return std::nullopt;
  }
  if (ending.retryIn) {
    const DownloadStatus status = transfer.status();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*ending.retryIn).count();
    if (m_settings.retried)
      m_settings.retried(status.fileName + "：重试 " + std::to_string(status.retry) + "/" +
                         std::to_string(status.retries) + "：" + status.retryReason + "，" +
                         std::to_string(seconds) + " 秒后再试");
    m_retries.push_back({std::chrono::steady_clock::now() + *ending.retryIn, std::move(running.transfer)});
    return std::nullopt;
  }
  return std::move(ending.result);
}

// The multi handle failed: every running transfer ends with `reason`.
std::vector<DownloadResult> DownloadBatch::endAll(const std::string& reason) {
  std::vector<DownloadResult> results;
  for (auto& [key, running] : m_running) {
    running.added.reset();
    results.push_back(running.transfer->abandon(DownloadEnd::TransferFailed, reason));
  }
  m_running.clear();
  return results;
}

BatchStep DownloadBatch::run(std::chrono::milliseconds timeout, int wakeFd) {
  BatchStep step;
  step.ended = startQueued();
  curl_waitfd extra{wakeFd, CURL_WAIT_POLLIN, 0};
  // A transfer held back for the rate goes on when its share allows.
  for (auto& [key, running] : m_running)
    if (const auto resumeIn = running.transfer->followPace()) timeout = std::min(timeout, *resumeIn);
  timeout = untilNextDue(timeout);
  const int waitFor = step.ended.empty() ? static_cast<int>(timeout.count()) : 0;
  const CURLMcode polled =
      curl_multi_poll(m_multi.get(), wakeFd >= 0 ? &extra : nullptr, wakeFd >= 0 ? 1u : 0u, waitFor, nullptr);
  if (polled != CURLM_OK) {
    for (DownloadResult& result : endAll(multiFailure("无法等待网络", polled)))
      step.ended.push_back(std::move(result));
    return step;
  }
  step.wakeFdReady = wakeFd >= 0 && (extra.revents & CURL_WAIT_POLLIN) != 0;

  int stillRunning = 0;
  if (const CURLMcode performed = curl_multi_perform(m_multi.get(), &stillRunning); performed != CURLM_OK) {
    for (DownloadResult& result : endAll(multiFailure("出错", performed)))
      step.ended.push_back(std::move(result));
    return step;
  }
  int queuedMessages = 0;
  while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &queuedMessages)) {
    if (message->msg != CURLMSG_DONE) continue;
    if (auto result = ended(message->easy_handle, message->data.result))
      step.ended.push_back(std::move(*result));
  }
  return step;
}

std::vector<DownloadStatus> DownloadBatch::status() const {
  std::vector<const Running*> running;
  for (const auto& [key, entry] : m_running) running.push_back(&entry);
  std::sort(running.begin(), running.end(),
            [](const auto* a, const auto* b) { return a->serial < b->serial; });
  std::vector<DownloadStatus> statuses;
  for (const Running* entry : running) statuses.push_back(entry->transfer->status());
  for (const Retry& retry : m_retries) statuses.push_back(retry.transfer->status());
  return statuses;
}

std::vector<KeptPart> DownloadBatch::keepParts() {
  std::vector<KeptPart> parts;
  std::vector<Running*> running;
  for (auto& [key, entry] : m_running) running.push_back(&entry);
  std::sort(running.begin(), running.end(),
            [](const auto* a, const auto* b) { return a->serial < b->serial; });
  for (Running* entry : running)
    if (auto kept = entry->transfer->keepForExit()) parts.push_back(std::move(*kept));
  for (auto& transfer : m_restarts)
    if (auto kept = transfer->keepForExit()) parts.push_back(std::move(*kept));
  for (Retry& retry : m_retries)
    if (auto kept = retry.transfer->keepForExit()) parts.push_back(std::move(*kept));
  return parts;
}

}  // namespace sorvik
