#include "cli/download_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "cli/block_writer.h"
#include "cli/fetch_reason.h"
#include "cli/save_target.h"
#include "page/http_get.h"
#include "page/transfer_safety.h"

namespace sorvik::cli {
namespace {

// Larger receive buffers than libcurl's 16 KiB default: fewer writes of a
// large media file.
constexpr long kBufferSize = 256 * 1024;

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return result;
}

// The first and the whole length of "Content-Range: bytes FIRST-LAST/LENGTH"
// or "bytes */LENGTH"; -1 for what is not there.
struct ContentRange {
  curl_off_t first = -1;
  curl_off_t length = -1;
};

curl_off_t number(std::string_view text) {
  curl_off_t value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

ContentRange parseContentRange(std::string_view value) {
  ContentRange range;
  if (!value.starts_with("bytes ")) return range;
  value.remove_prefix(6);
  const auto slash = value.find('/');
  if (slash == std::string_view::npos) return range;
  range.length = number(value.substr(slash + 1));
  const std::string_view span = value.substr(0, slash);
  if (const auto dash = span.find('-'); dash != std::string_view::npos)
    range.first = number(span.substr(0, dash));
  return range;
}

}  // namespace

// One transfer in flight. Owned by the batch; libcurl's callbacks get it as
// their user data.
struct DownloadBatch::Transfer {
  DownloadRequest request;
  std::string partName;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  int fd = -1;
  bool createdPart = false;  // this run made the ".part" (and may remove it again)
  curl_off_t offset = 0;     // the byte the request asked to start at
  curl_off_t written = 0;    // bytes in the file, or gathered for it
  BlockWriter blocks;
  bool statusChecked = false;
  long status = 0;
  bool badStatus = false;     // an answer other than 2xx
  bool rangeRefused = false;  // 416: the file is not as long as the ".part"
  bool wrongRange = false;    // a 206 that starts elsewhere
  int writeErrno = 0;
  ContentRange contentRange;  // of the last response
  std::array<char, CURL_ERROR_SIZE> errorText{};

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headers != nullptr) curl_slist_free_all(headers);
    if (fd >= 0) ::close(fd);
  }

  // Decides on the response before its first byte is written: a refused
  // range or an error answer stops the transfer, an answer that ignored the
  // range starts the file again.
  bool acceptResponse() {
    statusChecked = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 416) {
      rangeRefused = true;
      return false;
    }
    if (status < 200 || status > 299) {
      badStatus = true;
      return false;
    }
    if (status == 206) {
      if (contentRange.first != offset) {
        wrongRange = true;
        return false;
      }
      return true;
    }
    if (offset > 0) {  // the whole file came: start again
      if (::ftruncate(fd, 0) != 0) {
        writeErrno = errno;
        return false;
      }
      offset = 0;
      written = 0;
    }
    return true;
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto& self = *static_cast<Transfer*>(userdata);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      self.contentRange = {};  // a new response (after a redirect, or a 100)
    } else if (const auto colon = line.find(':');
               colon != std::string_view::npos && lowered(line.substr(0, colon)) == "content-range") {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
      self.contentRange = parseContentRange(value);
    }
    return size * count;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto& self = *static_cast<Transfer*>(userdata);
    if (!self.statusChecked && !self.acceptResponse()) return 0;
    if (!self.blocks.started()) {
      curl_off_t length = -1;
      curl_easy_getinfo(self.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      self.blocks.start(self.fd, self.written, length);
    }
    if (!self.blocks.append({data, size * count})) {
      self.writeErrno = errno;
      return 0;
    }
    self.written += static_cast<curl_off_t>(size * count);
    return size * count;
  }
};

DownloadBatch::DownloadBatch(DownloadSettings settings, int maxRunning)
    : m_settings(std::move(settings)),
      m_maxRunning(maxRunning),
      m_multi(curl_multi_init()),
      m_claimed(m_settings.claimed ? m_settings.claimed : std::make_shared<ClaimedNames>()) {
  std::error_code error;
  std::unordered_set<std::string> names;
  for (std::filesystem::directory_iterator it(m_settings.dir, error), end; !error && it != end; it.increment(error))
    names.insert(it->path().filename().string());
  if (!error) m_present = std::move(names);
}

DownloadBatch::~DownloadBatch() {
  for (auto& transfer : m_running) curl_multi_remove_handle(m_multi, transfer->easy);
  m_running.clear();
  curl_multi_cleanup(m_multi);
}

void DownloadBatch::add(DownloadRequest request) { m_queued.push_back(std::move(request)); }

void DownloadBatch::wakeup() { curl_multi_wakeup(m_multi); }

bool DownloadBatch::taken(const std::string& name) const {
  if (m_claimed->names.contains(name)) return true;
  // A name taken since the listing is refused by the exclusive create.
  if (m_present) return m_present->contains(name);
  struct stat info {};
  // lstat: a dangling link is a name in use as well.
  return ::lstat((m_settings.dir / name).c_str(), &info) == 0 || errno != ENOENT;
}

std::optional<DownloadResult> DownloadBatch::start(DownloadRequest request, bool restart) {
  auto transfer = std::make_unique<Transfer>();
  DownloadResult failed{request.page, false, request.fileName, 0, false, {}};

  if (restart) {
    // The ".part" is ours already (claimed, opened before): start it over.
    transfer->partName = request.fileName + std::string(kPartSuffix);
    transfer->fd = ::open((m_settings.dir / transfer->partName).c_str(), O_WRONLY | O_CLOEXEC);
    if (transfer->fd >= 0 && ::ftruncate(transfer->fd, 0) != 0) {
      ::close(transfer->fd);
      transfer->fd = -1;
    }
  } else {
    // Until a name is free on disk too: one taken since the folder was
    // listed is refused by the exclusive create, and stays claimed.
    const std::string wanted = request.fileName;
    const std::lock_guard claiming(m_claimed->mutex);  // from the choice to the claim
    std::optional<SaveTarget> target;
    do {
      target = chooseSaveTarget(wanted, m_settings.resume, [this](const std::string& name) { return taken(name); });
      if (!target) {
        failed.reason = "文件名“" + wanted + "”及其编号名称都已被占用";
        return failed;
      }
      request.fileName = target->fileName;
      failed.fileName = target->fileName;
      transfer->partName = target->fileName + std::string(kPartSuffix);
      m_claimed->names.insert(target->fileName);
      m_claimed->names.insert(transfer->partName);
      const auto path = m_settings.dir / transfer->partName;
      if (target->resume) {
        transfer->fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat info {};
        if (transfer->fd >= 0 && ::fstat(transfer->fd, &info) == 0 && S_ISREG(info.st_mode)) {
          transfer->offset = info.st_size;
          transfer->written = info.st_size;
        } else if (transfer->fd >= 0) {
          ::close(transfer->fd);
          transfer->fd = -1;
          errno = EISDIR;
        }
      } else {
        transfer->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        transfer->createdPart = transfer->fd >= 0;
      }
    } while (transfer->fd < 0 && errno == EEXIST && !target->resume);
  }
  if (transfer->fd < 0) {
    failed.reason = "无法写入“" + transfer->partName + "”：" + std::strerror(errno);
    return failed;
  }
  transfer->request = std::move(request);

  CURL* easy = curl_easy_init();
  transfer->easy = easy;
  if (easy == nullptr) {
    failed.reason = "libcurl 无法初始化";
    return failed;
  }
  if (m_settings.cookies != nullptr) {
    const std::string cookie = m_settings.cookies->headerFor(transfer->request.url, std::time(nullptr));
    // A custom Cookie header rather than libcurl's cookie engine: libcurl
    // drops it on a redirect to another host, as the page fetch does.
    if (!cookie.empty()) transfer->headers = curl_slist_append(nullptr, ("Cookie: " + cookie).c_str());
  }

  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
  };
  code = setTransferSafety(easy, TransferBounds{m_settings.maxRedirects, m_settings.connectTimeout,
                                                m_settings.lowSpeedBytesPerSecond, m_settings.lowSpeedTime});
  set(CURLOPT_ERRORBUFFER, transfer->errorText.data());
  set(CURLOPT_URL, transfer->request.url.c_str());
  set(CURLOPT_BUFFERSIZE, kBufferSize);
  set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(transfer.get()));
  set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(transfer.get()));
  set(CURLOPT_PRIVATE, static_cast<void*>(transfer.get()));
  if (transfer->headers != nullptr) set(CURLOPT_HTTPHEADER, transfer->headers);
  if (!m_settings.userAgent.empty()) set(CURLOPT_USERAGENT, m_settings.userAgent.c_str());
  const std::string range = std::to_string(transfer->offset) + "-";
  if (transfer->offset > 0) set(CURLOPT_RANGE, range.c_str());  // copied by libcurl
  if (code == CURLE_OK) {
    const CURLMcode added = curl_multi_add_handle(m_multi, easy);
    if (added != CURLM_OK) {
      failed.reason = std::string("libcurl：") + curl_multi_strerror(added);
      return failed;
    }
  } else {
    failed.reason = failureReason(transferFailure(code, easy, {}, 0), {});
    return failed;
  }
  m_running.push_back(std::move(transfer));
  return std::nullopt;
}

std::vector<DownloadResult> DownloadBatch::startQueued() {
  std::vector<DownloadResult> failures;
  while (!m_restarts.empty() && static_cast<int>(m_running.size()) < m_maxRunning) {
    DownloadRequest request = std::move(m_restarts.back());
    m_restarts.pop_back();
    if (auto failed = start(std::move(request), true)) failures.push_back(std::move(*failed));
  }
  while (!m_queued.empty() && static_cast<int>(m_running.size()) < m_maxRunning) {
    DownloadRequest request = std::move(m_queued.front());
    m_queued.pop_front();
    if (auto failed = start(std::move(request), false)) failures.push_back(std::move(*failed));
  }
  return failures;
}

DownloadResult DownloadBatch::finish(Transfer& transfer, CURLcode code) {
  // What was gathered goes to the file whatever the outcome: a kept ".part"
  // holds every byte that arrived.
  if (!transfer.blocks.flush() && transfer.writeErrno == 0) transfer.writeErrno = errno;
  if (transfer.blocks.started()) transfer.written = transfer.blocks.fileEnd();
  if (transfer.writeErrno != 0 && code == CURLE_OK) code = CURLE_WRITE_ERROR;
  DownloadResult result{transfer.request.page, false, transfer.request.fileName, transfer.written, false, {}};
  // An empty body never reached the write callback: judge the answer now.
  if (code == CURLE_OK && !transfer.statusChecked && !transfer.acceptResponse()) code = CURLE_WRITE_ERROR;

  if (transfer.rangeRefused) {
    // "bytes */LENGTH" of our own length: the ".part" was complete already.
    if (transfer.contentRange.length == transfer.offset) {
      code = CURLE_OK;
    } else {
      m_restarts.push_back(transfer.request);
      result.reason.clear();
      result.partKept = true;
      return result;  // not reported: started again
    }
  }
  const int closed = ::close(transfer.fd);
  const int closeErrno = errno;
  transfer.fd = -1;

  if (code == CURLE_OK && closed == 0) {
    if (auto name = publishPart(m_settings.dir, transfer.partName, transfer.request.fileName)) {
      const std::lock_guard claiming(m_claimed->mutex);
      m_claimed->names.insert(*name);
      result.saved = true;
      result.fileName = *name;
      return result;
    }
    result.reason = "无法把“" + transfer.partName + "”改名：" + std::strerror(errno);
  } else if (transfer.badStatus) {
    result.reason = "服务器回答 HTTP " + std::to_string(transfer.status);
  } else if (transfer.wrongRange) {
    result.reason = "服务器返回的范围与 .part 文件不符";
  } else if (transfer.writeErrno != 0 || closed != 0) {
    result.reason =
        std::string("写入文件失败：") + std::strerror(transfer.writeErrno ? transfer.writeErrno : closeErrno);
  } else {
    const std::string_view detail = transfer.errorText.data();
    result.reason = failureReason(transferFailure(code, transfer.easy, detail, transfer.written), detail);
  }
  // A file begun by this run that got nothing goes again; anything else
  // stays for --continue.
  if (transfer.createdPart && transfer.written == 0) {
    ::unlink((m_settings.dir / transfer.partName).c_str());
  } else {
    result.partKept = true;
  }
  return result;
}

std::vector<DownloadResult> DownloadBatch::run(std::chrono::milliseconds timeout, int wakeFd,
                                               bool& wakeFdReady) {
  std::vector<DownloadResult> ended = startQueued();
  wakeFdReady = false;
  curl_waitfd extra{wakeFd, CURL_WAIT_POLLIN, 0};
  const int waitFor = ended.empty() ? static_cast<int>(timeout.count()) : 0;
  curl_multi_poll(m_multi, wakeFd >= 0 ? &extra : nullptr, wakeFd >= 0 ? 1u : 0u, waitFor, nullptr);
  wakeFdReady = wakeFd >= 0 && (extra.revents & CURL_WAIT_POLLIN) != 0;

  int stillRunning = 0;
  curl_multi_perform(m_multi, &stillRunning);
  int queuedMessages = 0;
  while (CURLMsg* message = curl_multi_info_read(m_multi, &queuedMessages)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode code = message->data.result;
    curl_multi_remove_handle(m_multi, easy);
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
      if ((*it)->easy != easy) continue;
      DownloadResult result = finish(**it, code);
      m_running.erase(it);
      if (result.saved || !result.reason.empty()) ended.push_back(std::move(result));
      break;
    }
  }
  return ended;
}

std::vector<DownloadStatus> DownloadBatch::status() const {
  std::vector<DownloadStatus> statuses;
  for (const auto& transfer : m_running) {
    DownloadStatus status{transfer->request.fileName, transfer->written, -1, 0};
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0 && transfer->statusChecked)
      status.total = length + transfer->offset;
    curl_off_t speed = 0;
    if (curl_easy_getinfo(transfer->easy, CURLINFO_SPEED_DOWNLOAD_T, &speed) == CURLE_OK)
      status.bytesPerSecond = static_cast<double>(speed);
    statuses.push_back(std::move(status));
  }
  return statuses;
}

std::vector<std::string> DownloadBatch::runningParts() const {
  std::vector<std::string> parts;
  for (const auto& transfer : m_running) parts.push_back(transfer->partName);
  return parts;
}

}  // namespace sorvik::cli
