#include "net/download_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "net/answer_rules.h"
#include "net/fetch_reason.h"
#include "net/http_get.h"
#include "net/transfer_safety.h"
#include "save/block_writer.h"
#include "save/file_name.h"
#include "save/file_origin.h"
#include "save/resume_record.h"
#include "save/save_target.h"
#include "save/system_text.h"
#include "text/ascii_case.h"

namespace sorvik {
namespace {

// Larger receive buffers than libcurl's 16 KiB default: fewer writes of a
// large media file.
constexpr long kBufferSize = 256 * 1024;

// Why a transfer was given up by the stall rule, in Chinese.
std::string stallReason(curl_off_t written, const DownloadSettings& settings) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings.stallWindow).count();
  return std::string(written > 0 ? "服务器停止发送数据" : "服务器没有响应") + "（" + std::to_string(seconds) +
         " 秒内收到不足 " + std::to_string(settings.stallBytes) + " 字节）";
}

std::string_view trimmed(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  return value;
}

}  // namespace

// One transfer in flight. Owned by the batch; libcurl's callbacks get it as
// their user data.
struct DownloadBatch::Transfer {
  DownloadBatch* batch = nullptr;
  DownloadRequest request;
  std::string fileName;  // the name chosen: request.fileName numbered request.number
  std::filesystem::path partPath;
  std::string partName;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  int fd = -1;               // the ".part", once there is one
  bool createdPart = false;  // this transfer made the ".part" (and may remove it again)
  curl_off_t offset = 0;     // the byte the request asked to start at
  curl_off_t written = 0;    // bytes in the file, or gathered for it
  BlockWriter blocks;        // from the first byte of the body on
  // The body is gathered whole in memory and no file is made for it yet: it
  // fits in one block, which would be written only at the end anyway (see
  // DownloadBatch::saveWhole). heldRecord is for its ".part", if one is made.
  bool held = false;
  Validators heldRecord;
  Validators record;       // of the ".part" being continued
  bool restarted = false;  // a second request, from byte 0, after a refused range
  bool decided = false;    // the answer was judged
  AnswerHead head;         // of the last response
  AnswerVerdict verdict;
  int writeErrno = 0;
  std::array<char, CURL_ERROR_SIZE> errorText{};
  std::unique_ptr<TransferPace> pace;  // the stall rule and the rate's share

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headers != nullptr) curl_slist_free_all(headers);
    if (fd >= 0) ::close(fd);
  }

  // The name `target`, numbered from the request's.
  void takeName(const SaveTarget& target, const std::filesystem::path& dir) {
    request.number = target.number;
    fileName = target.fileName;
    partName = target.fileName + std::string(kPartSuffix);
    partPath = dir / partName;
  }

  // Judges the answer before its first byte is written. The whole file is
  // written from byte 0, into a ".part" made now with the answer's
  // validators; anything else stops the transfer and says why in `verdict`.
  bool acceptResponse() {
    decided = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &head.contentLength);
    verdict = judgeAnswer({offset, offset > 0 ? &record : nullptr, restarted}, head);
    if (verdict.kind == AnswerVerdict::Kind::Append) return true;
    if (verdict.kind != AnswerVerdict::Kind::WriteWhole) return false;
    if (fd < 0 && head.contentLength >= 0 &&
        head.contentLength <= static_cast<curl_off_t>(BlockWriter::kLargestBlock)) {
      held = true;
      heldRecord = validatorsOf(head);
      return true;
    }
    if (fd < 0 ? !batch->createPart(*this) : ::ftruncate(fd, 0) != 0) {
      writeErrno = errno;
      return false;
    }
    offset = 0;
    written = 0;
    // Without user attributes the file system keeps no record, and the
    // ".part" cannot be continued later: nothing else depends on it.
    writeResumeRecord(fd, {request.url, request.pageUrl, validatorsOf(head)});
    return true;
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto& self = *static_cast<Transfer*>(userdata);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      self.head = {};  // a new response (after a redirect, or a 100)
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      const std::string name = asciiLowered(line.substr(0, colon));
      const std::string_view value = trimmed(line.substr(colon + 1));
      if (name == "content-range") {
        self.head.contentRange = parseContentRange(value);
      } else if (name == "etag") {
        self.head.etag = value;
      } else if (name == "last-modified") {
        self.head.lastModified = value;
      }
    }
    return size * count;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto& self = *static_cast<Transfer*>(userdata);
    if (!self.decided && !self.acceptResponse()) return 0;
    if (!self.blocks.started()) {
      curl_off_t length = -1;
      curl_easy_getinfo(self.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      self.blocks.start(self.fd, self.written, length, self.batch->spareRoom());
    }
    // More than the length announced cannot be held: it goes to a ".part".
    if (self.held && !self.blocks.fits(size * count) && !self.batch->makeHeldPart(self)) {
      self.writeErrno = errno;
      return 0;
    }
    if (!self.blocks.append({data, size * count})) {
      self.writeErrno = errno;
      return 0;
    }
    self.written += static_cast<curl_off_t>(size * count);
    return size * count;
  }

  // Writes what was gathered, so that the file holds every byte that
  // arrived; false (writeErrno set) when a write failed. A body held without
  // a file stays held.
  bool flush() {
    if (held) return true;
    const bool flushed = blocks.flush();
    if (!flushed && writeErrno == 0) writeErrno = errno;
    if (blocks.started()) written = blocks.fileEnd();
    return flushed;
  }
};

DownloadBatch::DownloadBatch(DownloadSettings settings, int maxRunning)
    : m_settings(std::move(settings)),
      m_maxRunning(maxRunning),
      m_multi(curl_multi_init()),
      m_claimed(m_settings.claimed ? m_settings.claimed : std::make_shared<ClaimedNames>()) {
  std::error_code error;
  std::unordered_set<std::string> names;
  for (std::filesystem::directory_iterator it(m_settings.dir, error), end; !error && it != end;
       it.increment(error))
    names.insert(it->path().filename().string());
  if (!error) m_present = std::move(names);
}

DownloadBatch::~DownloadBatch() {
  for (auto& transfer : m_running) curl_multi_remove_handle(m_multi, transfer->easy);
  m_running.clear();
  for (CURL* easy : m_spareHandles) curl_easy_cleanup(easy);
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

void DownloadBatch::note(const std::string& text) const {
  if (m_settings.note) m_settings.note(text);
}

// Opens the ".part" that is there already: on a restart the one this run
// had, otherwise the one that chooseSaveTarget found continuable. It is
// continued from its end when its record allows, and written again from
// byte 0 (at the first byte of the new answer) when not.
bool DownloadBatch::openPart(Transfer& transfer, bool restart) {
  transfer.fd = ::open(transfer.partPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (transfer.fd < 0) return restart && errno == ENOENT;  // a restart makes it anew
  struct stat info {};
  const auto record = readResumeRecord(transfer.fd);
  if (::fstat(transfer.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (restart) return true;
  const curl_off_t size = info.st_size;
  if (record && canContinueWith(record->validators) && size > 0 && size <= record->validators.length) {
    transfer.record = record->validators;
    transfer.offset = size;
    transfer.written = size;
    note("继续下载“" + transfer.partName + "”：已有 " + std::to_string(size) + " 字节");
  } else if (!record || !canContinueWith(record->validators)) {
    note("“" + transfer.partName + "”没有可核对的版本记录，从头下载");
  } else {
    note("“" + transfer.partName + "”的长度与记录不符，从头下载");
  }
  return true;
}

// Makes the transfer's ".part" at the first byte of its body, never over a
// file: a name taken since it was chosen (by another program, or missing
// from the folder's listing) is refused by the exclusive create, and the next
// free numbered name is taken instead, claimed as the first one was.
bool DownloadBatch::createPart(Transfer& transfer) {
  for (;;) {
    transfer.fd = ::open(transfer.partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (transfer.fd >= 0) {
      transfer.createdPart = true;
      return true;
    }
    if (errno != EEXIST || !takeNextName(transfer)) return false;
  }
}

// Moves the transfer to the next free numbered name, claimed as the first
// one was; false (errno EEXIST) when none is left.
bool DownloadBatch::takeNextName(Transfer& transfer) {
  const std::lock_guard claiming(m_claimed->mutex);
  // The name given up is claimed already, so the choice passes it by.
  const auto target = chooseSaveTarget(transfer.request.fileName, false,
                                       [this](const std::string& name) { return taken(name); });
  if (!target) {
    errno = EEXIST;
    return false;
  }
  transfer.takeName(*target, m_settings.dir);
  m_claimed->names.insert(target->fileName);
  m_claimed->names.insert(transfer.partName);
  return true;
}

// Makes the ".part" of a held body, with its record, as at the first byte
// of the body: for its bytes when the transfer fails or is interrupted, or
// when more comes than was announced. false (errno set) when it cannot.
bool DownloadBatch::makeHeldPart(Transfer& transfer) {
  if (!createPart(transfer)) return false;
  writeResumeRecord(transfer.fd, {transfer.request.url, transfer.request.pageUrl, transfer.heldRecord});
  transfer.blocks.setFile(transfer.fd);
  transfer.held = false;
  return true;
}

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// A complete body that was held whole: written to a file without a name in
// the folder (O_TMPFILE) with its origin, and linked under its name - one
// change to the folder, where a ".part" costs two (its create and its
// rename), and such changes queue for the folder's lock, which every lane
// shares. A name whose ".part" appeared since it was chosen is passed by,
// as the exclusive create of that ".part" would have. The result, or
// std::nullopt where the folder takes no file without a name: the ".part"
// is made then.
std::optional<DownloadResult> DownloadBatch::saveWhole(Transfer& transfer) {
  const int fd = ::open(m_settings.dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  DownloadResult result{transfer.request.page, false, transfer.fileName, transfer.written, false, false, {}};
  if (!writeAll(fd, transfer.blocks.gathered())) {
    result.reason = "写入文件失败：" + systemErrorText(errno);
    ::close(fd);  // and the file without a name with it
    return result;
  }
  // Quietly nothing where the file system keeps no attributes.
  recordOrigin(fd, transfer.request.url, transfer.request.pageUrl);
  struct stat info {};
  while (::lstat(transfer.partPath.c_str(), &info) == 0) {
    if (!takeNextName(transfer)) {
      result.reason = "文件名“" + transfer.request.fileName + "”及其编号名称都已被占用";
      ::close(fd);
      return result;
    }
  }
  result.fileName = transfer.fileName;
  const auto name = publishUnnamed(fd, m_settings.dir, transfer.request.fileName, transfer.request.number);
  const int linkErrno = errno;
  const bool closed = ::close(fd) == 0;
  const int closeErrno = errno;
  if (!name && linkErrno == EOPNOTSUPP) return std::nullopt;
  if (!name || !closed) {
    if (name) ::unlink((m_settings.dir / *name).c_str());  // ours, named, and perhaps not whole
    result.reason = "写入文件失败：" + systemErrorText(name ? closeErrno : linkErrno);
    return result;
  }
  const std::lock_guard claiming(m_claimed->mutex);
  m_claimed->names.insert(*name);
  result.saved = true;
  result.fileName = *name;
  return result;
}

std::vector<char> DownloadBatch::spareRoom() {
  if (m_spareRooms.empty()) return {};
  std::vector<char> room = std::move(m_spareRooms.back());
  m_spareRooms.pop_back();
  return room;
}

CURL* DownloadBatch::spareHandle() {
  if (m_spareHandles.empty()) return curl_easy_init();
  CURL* easy = m_spareHandles.back();
  m_spareHandles.pop_back();
  return easy;
}

// Keeps what an ended transfer leaves for the next, up to one for each
// transfer that may run: libcurl's handle (reset, with its buffers) and the
// room its body was gathered in, which the allocator would otherwise hand
// back to the system and fault in again for every file. The handle of a
// transfer that libcurl ended with an error is not kept: libcurl 7.88 keeps
// some state of a failure through a reset (see httpTransfer).
void DownloadBatch::keepForNext(Transfer& transfer, CURLcode code) {
  if (code == CURLE_OK && transfer.easy != nullptr &&
      static_cast<int>(m_spareHandles.size()) < m_maxRunning) {
    curl_easy_reset(transfer.easy);
    m_spareHandles.push_back(std::exchange(transfer.easy, nullptr));
  }
  if (static_cast<int>(m_spareRooms.size()) < m_maxRunning)
    m_spareRooms.push_back(transfer.blocks.takeRoom());
}

std::optional<DownloadResult> DownloadBatch::start(DownloadRequest asked, bool restart) {
  auto transfer = std::make_unique<Transfer>();
  transfer->batch = this;
  transfer->request = std::move(asked);
  const DownloadRequest& request = transfer->request;
  // The name the download holds: on a restart the one chosen before.
  const std::string chosen = numberedFileName(request.fileName, request.number);
  DownloadResult failed{request.page, false, chosen, 0, false, false, {}};

  if (!restart && m_settings.resume) {
    if (auto saved = savedFrom(m_settings.dir, request.fileName, request.url)) {
      DownloadResult result = failed;
      result.saved = true;
      result.alreadySaved = true;
      result.fileName = *saved;
      struct stat info {};
      if (::lstat((m_settings.dir / *saved).c_str(), &info) == 0) result.bytes = info.st_size;
      return result;
    }
  }
  bool opened = true;
  if (restart) {
    // The ".part" is ours already (claimed, written before): start it over.
    transfer->takeName({chosen, request.number, false}, m_settings.dir);
    transfer->restarted = true;
    opened = openPart(*transfer, true);
  } else {
    const auto continuable = [&](const std::string& part) {
      const int fd = ::open((m_settings.dir / part).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      const auto record = fd >= 0 ? readResumeRecord(fd) : std::nullopt;
      if (fd >= 0) ::close(fd);
      if (record && record->origin == addressToRecord(request.url)) return true;
      note("已保留“" + part + "”：它不是这个媒体地址的未完成文件");
      return false;
    };
    std::optional<SaveTarget> target;
    {
      const std::lock_guard claiming(m_claimed->mutex);  // from the choice to the claim
      target = chooseSaveTarget(
          request.fileName, m_settings.resume, [this](const std::string& name) { return taken(name); },
          continuable);
      if (target) {
        m_claimed->names.insert(target->fileName);
        m_claimed->names.insert(target->fileName + std::string(kPartSuffix));
      }
    }
    if (!target) {
      failed.reason = "文件名“" + request.fileName + "”及其编号名称都已被占用";
      return failed;
    }
    failed.fileName = target->fileName;
    transfer->takeName(*target, m_settings.dir);
    opened = !target->resume || openPart(*transfer, false);
  }
  if (!opened) {
    failed.reason = "无法写入“" + transfer->partName + "”：" + systemErrorText(errno);
    return failed;
  }
  CURL* easy = spareHandle();
  transfer->easy = easy;
  if (easy == nullptr) {
    failed.reason = "libcurl 无法初始化";
    return failed;
  }
  // The range only for the version the ".part" holds: another version
  // comes whole.
  if (transfer->offset > 0)
    transfer->headers =
        curl_slist_append(transfer->headers, ("If-Range: " + ifRangeValue(transfer->record)).c_str());

  CurlOptionSetter set(easy);
  // libcurl's low-speed check only as a net under the stall rule, which
  // always ends a transfer first: nothing for two windows is fewer than
  // stallBytes in one.
  setTransferSafety(
      set, TransferBounds{m_settings.maxRedirects, m_settings.connectTimeout, 1,
                          std::chrono::duration_cast<std::chrono::seconds>(2 * m_settings.stallWindow)});
  setCookies(set, m_settings.cookies);
  setProxy(set, m_settings.proxy);
  transfer->pace =
      std::make_unique<TransferPace>(m_settings.stallWindow, m_settings.stallBytes, m_settings.rate);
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
  if (CURLcode code = set.code() != CURLE_OK
                          ? set.code()
                          : transfer->pace->attach(easy, &Transfer::onBody, transfer.get());
      code == CURLE_OK) {
    const CURLMcode added = curl_multi_add_handle(m_multi, easy);
    if (added != CURLM_OK) {
      failed.reason = std::string("libcurl 无法开始下载（") + curl_multi_strerror(added) + "）";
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
  std::vector<DownloadResult> ended;  // failed to start, or saved already
  while (!m_restarts.empty() && static_cast<int>(m_running.size()) < m_maxRunning) {
    DownloadRequest request = std::move(m_restarts.back());
    m_restarts.pop_back();
    if (auto result = start(std::move(request), true)) ended.push_back(std::move(*result));
  }
  while (!m_queued.empty() && static_cast<int>(m_running.size()) < m_maxRunning) {
    DownloadRequest request = std::move(m_queued.front());
    m_queued.pop_front();
    if (auto result = start(std::move(request), false)) ended.push_back(std::move(*result));
  }
  return ended;
}

std::optional<DownloadResult> DownloadBatch::finish(Transfer& transfer, CURLcode code) {
  // An empty body never reached the write callback: judge the answer now.
  if (code == CURLE_OK && !transfer.decided && !transfer.acceptResponse()) code = CURLE_WRITE_ERROR;
  if (transfer.held && code == CURLE_OK) {
    if (auto result = saveWhole(transfer)) return result;
  }
  // A held body that is not saved whole goes the ".part"'s way, if
  // anything arrived: kept with its record, or saved through it.
  if (transfer.held && (code == CURLE_OK || transfer.written > 0) && !makeHeldPart(transfer)) {
    transfer.writeErrno = errno;
    if (code == CURLE_OK) code = CURLE_WRITE_ERROR;
  }
  // What was gathered goes to the file whatever the outcome, before the
  // record is changed or the file renamed: a kept ".part" holds every byte
  // that arrived.
  if (!transfer.flush() && code == CURLE_OK) code = CURLE_WRITE_ERROR;
  DownloadResult result{transfer.request.page, false, transfer.fileName, 0, false, false, {}};
  using Kind = AnswerVerdict::Kind;
  if (transfer.decided && transfer.verdict.kind == Kind::StartAgain) {
    note("服务器不能从第 " + std::to_string(transfer.offset) + " 字节续传“" + transfer.partName +
         "”，从头下载");
    m_restarts.push_back(transfer.request);
    return std::nullopt;  // not reported: started again
  }
  if (transfer.decided && transfer.verdict.kind == Kind::AlreadyComplete) code = CURLE_OK;
  if (transfer.decided && transfer.verdict.kind == Kind::WriteWhole && transfer.record.length >= 0 &&
      !transfer.restarted)
    note("服务器发来了整个文件，“" + transfer.partName + "”从头写起");
  result.bytes = transfer.written;
  // libcurl checks only a Content-Length it was sent: a continued file must
  // also reach the whole length that it was continued for.
  if (code == CURLE_OK && transfer.decided && transfer.verdict.kind == Kind::Append &&
      transfer.record.length >= 0 && transfer.written != transfer.record.length)
    code = CURLE_PARTIAL_FILE;

  if (code == CURLE_OK && transfer.fd >= 0)
    recordSaved(transfer.fd, transfer.request.url, transfer.request.pageUrl);
  const int closed = transfer.fd >= 0 ? ::close(transfer.fd) : 0;
  const int closeErrno = errno;
  const bool partThere = transfer.fd >= 0;
  transfer.fd = -1;

  if (code == CURLE_OK && closed == 0 && partThere) {
    if (auto name = publishPart(m_settings.dir, transfer.partName, transfer.request.fileName,
                                transfer.request.number)) {
      const std::lock_guard claiming(m_claimed->mutex);
      m_claimed->names.insert(*name);
      result.saved = true;
      result.fileName = *name;
      return result;
    }
    result.reason = "无法把“" + transfer.partName + "”改名：" + systemErrorText(errno);
  } else if (transfer.decided && transfer.verdict.kind == Kind::Fail) {
    result.reason = transfer.verdict.reason;
  } else if (transfer.writeErrno != 0 || closed != 0) {
    result.reason =
        "写入文件失败：" + systemErrorText(transfer.writeErrno ? transfer.writeErrno : closeErrno);
  } else if (transfer.pace && transfer.pace->stalled()) {
    result.reason = stallReason(transfer.written, m_settings);
  } else {
    const std::string_view detail = transfer.errorText.data();
    result.reason = failureReason(transferFailure(code, transfer.easy, detail, transfer.written), detail);
  }
  // A file begun by this transfer that got nothing goes again; anything
  // else stays for --continue.
  if (transfer.createdPart && transfer.written == 0) {
    ::unlink(transfer.partPath.c_str());
  } else {
    result.partKept = partThere;
  }
  return result;
}

std::vector<DownloadResult> DownloadBatch::run(std::chrono::milliseconds timeout, int wakeFd,
                                               bool& wakeFdReady) {
  std::vector<DownloadResult> ended = startQueued();
  wakeFdReady = false;
  curl_waitfd extra{wakeFd, CURL_WAIT_POLLIN, 0};
  // A transfer held back for the rate goes on when its share allows.
  for (const auto& transfer : m_running)
    if (const auto resumeIn = transfer->pace->follow(transfer->easy)) timeout = std::min(timeout, *resumeIn);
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
      std::optional<DownloadResult> result = finish(**it, code);
      keepForNext(**it, code);
      m_running.erase(it);
      if (result) ended.push_back(std::move(*result));
      break;
    }
  }
  return ended;
}

std::vector<DownloadStatus> DownloadBatch::status() const {
  std::vector<DownloadStatus> statuses;
  for (const auto& transfer : m_running) {
    DownloadStatus status{transfer->fileName, transfer->written, -1, 0};
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0 && transfer->decided)
      status.total = length + transfer->offset;
    curl_off_t speed = 0;
    if (curl_easy_getinfo(transfer->easy, CURLINFO_SPEED_DOWNLOAD_T, &speed) == CURLE_OK)
      status.bytesPerSecond = static_cast<double>(speed);
    statuses.push_back(std::move(status));
  }
  return statuses;
}

std::vector<std::string> DownloadBatch::keepParts() {
  std::vector<std::string> parts;
  for (const auto& transfer : m_running) {
    if (transfer->held && transfer->written > 0) makeHeldPart(*transfer);
    if (transfer->fd < 0) continue;
    transfer->flush();
    if (transfer->createdPart && transfer->written == 0) {
      ::unlink(transfer->partPath.c_str());
    } else {
      parts.push_back(transfer->partName);
    }
  }
  return parts;
}

}  // namespace sorvik
