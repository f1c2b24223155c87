#include "net/media_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "net/fetch_reason.h"
#include "net/http_get.h"
#include "net/transfer_safety.h"
#include "save/file_name.h"
#include "save/file_origin.h"
#include "save/system_text.h"
#include "text/ascii_case.h"

namespace sorvik {
namespace {

std::string_view trimmed(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  return value;
}

// Appends `line` to `list`; false (the list unchanged) when out of memory.
bool appendHeader(HeaderList& list, const std::string& line) {
  curl_slist* longer = curl_slist_append(list.get(), line.c_str());
  if (longer == nullptr) return false;
  static_cast<void>(list.release());  // `longer` is the same list, one node longer
  list.reset(longer);
  return true;
}

std::string allTakenText(const std::string& name) { return "文件名“" + name + "”及其编号名称都已被占用"; }

}  // namespace

FolderNames::FolderNames(std::filesystem::path dir, std::shared_ptr<ClaimedNames> claimed,
                         std::function<void(const std::string&)> note)
    : m_dir(std::move(dir)), m_claimed(std::move(claimed)), m_note(std::move(note)) {
  std::call_once(m_claimed->listed, [this] { m_claimed->present = folderNames(m_dir); });
  m_present = &m_claimed->present;
}

bool FolderNames::taken(const std::string& name) const {
  if (m_claimed->names.contains(name)) return true;
  // A name taken since the listing is refused by the exclusive create.
  if (*m_present) return (*m_present)->contains(name);
  struct stat info {};
  // lstat: a dangling link is a name in use as well.
  return ::lstat((m_dir / name).c_str(), &info) == 0 || errno != ENOENT;
}

std::optional<SaveTarget> FolderNames::choose(const std::string& name, bool resume,
                                              const std::function<bool(const std::string&)>& continuable) {
  const std::lock_guard claiming(m_claimed->mutex);  // from the choice to the claim
  auto target = chooseSaveTarget(
      name, resume, [this](const std::string& candidate) { return taken(candidate); }, continuable);
  if (target) {
    m_claimed->names.insert(target->fileName);
    m_claimed->names.insert(partFileName(target->fileName));
  }
  return target;
}

void FolderNames::claim(const std::string& name) {
  const std::lock_guard claiming(m_claimed->mutex);
  m_claimed->names.insert(name);
}

std::optional<std::string> FolderNames::savedFrom(const std::string& name, const std::string& url) const {
  return sorvik::savedFrom(m_dir, name, url, *m_present ? &**m_present : nullptr);
}

void FolderNames::note(const std::string& text) const {
  if (m_note) m_note(text);
}

MediaTransfer::MediaTransfer(DownloadRequest request, FolderNames& folder, bool resume, int retries)
    : m_request(std::move(request)), m_folder(folder), m_resume(resume), m_retries(retries) {
  m_fileName = numberedFileName(m_request.fileName, m_request.number);
  m_partName = partFileName(m_fileName);
}

void MediaTransfer::takeName(const SaveTarget& target) {
  m_request.number = target.number;
  m_fileName = target.fileName;
  m_partName = partFileName(target.fileName);
}

DownloadResult MediaTransfer::failed(DownloadEnd end, std::string reason) const {
  DownloadResult result;
  result.page = m_request.page;
  result.end = end;
  result.reason = std::move(reason);
  result.fileName = m_fileName;
  result.bytes = m_written;
  return result;
}

std::optional<DownloadResult> MediaTransfer::alreadySaved() {
  if (!m_resume) return std::nullopt;
  const auto saved = m_folder.savedFrom(m_request.fileName, m_request.url);
  if (!saved) return std::nullopt;
  DownloadResult result = failed(DownloadEnd::SavedBefore, {});
  result.fileName = *saved;
  struct stat info {};
  if (::lstat((m_folder.dir() / *saved).c_str(), &info) == 0) result.bytes = info.st_size;
  return result;
}

// Whether the ".part" `part`, which is there, is this download's to
// continue: a file that no other transfer holds, whose record names this
// media address. That one is kept open and locked; any other is left as it
// is, said why, and the next name is tried.
bool MediaTransfer::continuable(const std::string& part) {
  using Status = PartOpening::Status;
  PartOpening opening = PartFile::open(m_folder.dir(), part);
  if (opening.status == Status::Busy) {
    note("“" + part + "”正由另一个下载写入：不动它，改用下一个名称");
    return false;
  }
  if (opening.status == Status::NotAFile) {
    note("已保留“" + part + "”：它不是普通文件");
    return false;
  }
  if (opening.status != Status::Opened) {
    note("已保留“" + part + "”：无法打开它（" + systemErrorText(opening.error) + "）");
    return false;
  }
  const auto& record = opening.part->record();
  const bool ours =
      record && (record->origin == addressToRecord(m_request.url) ||
                 (!m_request.formerUrl.empty() && record->origin == addressToRecord(m_request.formerUrl)));
  if (!ours) {
    note("已保留“" + part + "”：它不是这个媒体地址的未完成文件");
    return false;
  }
  m_part = std::move(opening.part);
  return true;
}

// The ".part" opened to be continued goes on from its end when its record
// allows, and is written again from byte 0 (at the first byte of the new
// answer) when not.
void MediaTransfer::openedToContinue() {
  const curl_off_t size = m_part->size().value_or(-1);
  const Validators& record = m_part->record()->validators;
  if (canContinueWith(record) && size > 0 && size <= record.length) {
    m_record = record;
    m_offset = size;
    m_written = size;
    note("继续下载“" + m_partName + "”：已有 " + std::to_string(size) + " 字节");
  } else if (!canContinueWith(record)) {
    note("“" + m_partName + "”没有可核对的版本记录，从头下载");
  } else {
    note("“" + m_partName + "”的长度与记录不符，从头下载");
  }
}

// A download asked again at a fresh address keeps the name the run holds
// for it and continues the ".part" that its expired address left, if there
// is one; a ".part" of that name that is not its own sends it to the next
// free name.
std::optional<DownloadResult> MediaTransfer::takeHeldName() {
  struct stat info {};
  if (::lstat((m_folder.dir() / m_partName).c_str(), &info) != 0) return std::nullopt;
  if (continuable(m_partName)) {
    openedToContinue();
    return std::nullopt;
  }
  const auto target = m_folder.choose(m_request.fileName, false);
  if (!target) return failed(DownloadEnd::NoFreeName, allTakenText(m_request.fileName));
  takeName(*target);
  return std::nullopt;
}

std::optional<DownloadResult> MediaTransfer::prepare() {
  if (m_request.nameHeld) return takeHeldName();
  if (auto saved = alreadySaved()) return saved;
  const auto target = m_folder.choose(m_request.fileName, m_resume,
                                      [this](const std::string& part) { return continuable(part); });
  if (!target) return failed(DownloadEnd::NoFreeName, allTakenText(m_request.fileName));
  takeName(*target);
  if (target->resume) openedToContinue();
  return std::nullopt;
}

std::optional<DownloadResult> MediaTransfer::begin(EasyHandle easy,
                                                   const std::vector<std::string>& headerLines,
                                                   std::vector<char> room) {
  m_easy = std::move(easy);
  if (room.capacity() > 0) m_room = std::move(room);
  if (m_easy == nullptr) return failed(DownloadEnd::CannotStart, "libcurl 无法初始化");
  m_headers.reset();
  bool listed = true;
  for (const std::string& line : headerLines) listed = listed && appendHeader(m_headers, line);
  // The range only for the version the ".part" holds: another version
  // comes whole.
  if (m_offset > 0) listed = listed && appendHeader(m_headers, "If-Range: " + ifRangeValue(m_record));
  if (!listed) return failed(DownloadEnd::CannotStart, "内存不足");
  m_range = std::to_string(m_offset) + "-";

  CurlOptionSetter set(m_easy.get());
  set(CURLOPT_ERRORBUFFER, m_errorText.data());
  set(CURLOPT_URL, m_request.url.c_str());
  set(CURLOPT_HEADERFUNCTION, &MediaTransfer::onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_WRITEFUNCTION, &MediaTransfer::onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_PRIVATE, static_cast<void*>(this));
  // Every encoding libcurl can decode is accepted and decoded: the file is
  // what the server meant. Asked with a range as well; a 206 that comes
  // encoded is not spliced (judgeAnswer).
  set(CURLOPT_ACCEPT_ENCODING, "");
  if (m_headers != nullptr) set(CURLOPT_HTTPHEADER, m_headers.get());
  if (m_offset > 0) set(CURLOPT_RANGE, m_range.c_str());
  if (const CURLcode code = set.code(); code != CURLE_OK)
    return failed(DownloadEnd::CannotStart, failureReason(transferFailure(code, m_easy.get(), {}, 0), {}));
  return std::nullopt;
}

MediaTransfer* MediaTransfer::of(CURL* easy) {
  char* data = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_PRIVATE, &data) != CURLE_OK) return nullptr;
  return static_cast<MediaTransfer*>(static_cast<void*>(data));
}

std::size_t MediaTransfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  AnswerHead& head = static_cast<MediaTransfer*>(self)->m_head;
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    head = {};  // a new response (after a redirect, or a 100)
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    const std::string name = asciiLowered(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (name == "content-range") {
      head.contentRange = parseContentRange(value);
    } else if (name == "etag") {
      head.etag = value;
    } else if (name == "last-modified") {
      head.lastModified = value;
    } else if (name == "content-encoding" && !value.empty() && asciiLowered(value) != "identity") {
      head.contentEncoding = value;
    } else if (name == "retry-after") {
      head.retryAfter = value;
    }
  }
  return size * count;
}

std::size_t MediaTransfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<MediaTransfer*>(self)->takeBody({data, size * count});
}

// Returning less than `bytes` ends the transfer (CURLE_WRITE_ERROR).
std::size_t MediaTransfer::takeBody(std::string_view bytes) {
  if (!m_decided && !acceptResponse()) return 0;
  if (!m_blocks.started()) {
    const curl_off_t announced = m_head.contentEncoding.empty() ? m_head.contentLength : -1;
    m_blocks.start(m_part ? m_part->fd() : -1, m_written, announced, std::move(m_room));
  }
  std::string_view take = bytes;
  if (m_bound >= 0 && m_written + static_cast<curl_off_t>(bytes.size()) > m_bound) {
    // Past the whole length: what fits goes to the file, the rest ends it.
    m_tooLong = true;
    take = bytes.substr(0, static_cast<std::size_t>(m_bound - m_written));
  }
  // More than the length announced cannot be held: it goes to a ".part".
  if (m_held && !m_blocks.fits(take.size())) {
    if (const SystemResult<void> made = makeHeldPart(); !made) {
      m_writeErrno = made.error();
      return 0;
    }
  }
  if (const SystemResult<void> appended = m_blocks.append(take); !appended) {
    m_writeErrno = appended.error();
    return 0;
  }
  m_written += static_cast<curl_off_t>(take.size());
  return m_tooLong ? 0 : bytes.size();
}

// Judges the answer before its first byte is written. The rest of a
// ".part" is appended to it; the whole file is written from byte 0;
// anything else stops the transfer and says why in m_verdict.
bool MediaTransfer::acceptResponse() {
  m_decided = true;
  if (curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &m_head.status) != CURLE_OK) m_head.status = 0;
  if (curl_easy_getinfo(m_easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &m_head.contentLength) != CURLE_OK)
    m_head.contentLength = -1;
  m_verdict = judgeAnswer({m_offset, m_offset > 0 ? &m_record : nullptr, m_restarted}, m_head);
  if (m_verdict.kind == AnswerVerdict::Kind::Append) {
    m_bound = m_record.length;
    return true;
  }
  return m_verdict.kind == AnswerVerdict::Kind::WriteWhole && startWhole();
}

// The whole file, from byte 0: held in memory when it is announced small
// (and not encoded), or written into the ".part", made now or cut to
// nothing, with the answer's validators.
bool MediaTransfer::startWhole() {
  const Validators validators = validatorsOf(m_head);
  m_bound = validators.length;
  if (!m_part && m_head.contentEncoding.empty() && m_head.contentLength >= 0 &&
      m_head.contentLength <= static_cast<curl_off_t>(BlockWriter::kLargestBlock)) {
    m_held = true;
    m_heldRecord = validators;
    return true;
  }
  if (const SystemResult<void> ready = m_part ? m_part->truncate(0) : createPart(); !ready) {
    m_writeErrno = ready.error();
    return false;
  }
  m_offset = 0;
  m_written = 0;
  // Without user attributes the file system keeps no record, and the
  // ".part" cannot be continued later: nothing else depends on it.
  static_cast<void>(m_part->writeRecord({m_request.url, m_request.pageUrl, validators}));
  return true;
}

// Makes the ".part" at the first byte of the body, never over a file: a
// name taken since it was chosen (by another program, or missing from the
// folder's listing) is refused by the exclusive create, and the next free
// numbered name is taken instead, claimed as the first one was.
SystemResult<void> MediaTransfer::createPart() {
  for (;;) {
    PartOpening opening = PartFile::create(m_folder.dir(), m_partName);
    if (opening.part) {
      m_part = std::move(opening.part);
      return {};
    }
    // Busy: another opened it between its create and its lock; it is theirs.
    if (opening.status != PartOpening::Status::Busy && opening.error != EEXIST)
      return SystemError{opening.error};
    // The name given up is claimed already, so the choice passes it by.
    const auto target = m_folder.choose(m_request.fileName, false);
    if (!target) return SystemError{EEXIST};
    takeName(*target);
  }
}

// Makes the ".part" of a held body, with its record, as at the first byte
// of the body: for its bytes when the transfer fails or is interrupted, or
// when more comes than was announced. Fails with the create's errno.
SystemResult<void> MediaTransfer::makeHeldPart() {
  if (SystemResult<void> made = createPart(); !made) return made;
  static_cast<void>(m_part->writeRecord({m_request.url, m_request.pageUrl, m_heldRecord}));
  m_blocks.setFile(m_part->fd());
  m_held = false;
  return {};
}

// Writes what was gathered, so that the file holds every byte that
// arrived; false (m_writeErrno set) when a write failed. A body held
// without a file stays held.
bool MediaTransfer::flush() {
  if (m_held) return true;
  const SystemResult<void> flushed = m_blocks.flush();
  if (!flushed && m_writeErrno == 0) m_writeErrno = flushed.error();
  if (m_blocks.started()) m_written = m_blocks.fileEnd();
  return static_cast<bool>(flushed);
}

// A complete body that was held whole: written to a locked file without a
// name in the folder (O_TMPFILE) with its origin, and linked under its name
// - one change to the folder, where a ".part" costs two (its create and its
// rename), and such changes queue for the folder's lock, which every lane
// shares. A name whose ".part" appeared since it was chosen is passed by,
// as the exclusive create of that ".part" would have. The result, or
// std::nullopt where the folder takes no file without a name: the ".part"
// is made then.
std::optional<DownloadResult> MediaTransfer::saveHeld() {
  PartOpening opening = PartFile::createUnnamed(m_folder.dir());
  if (!opening.part) return std::nullopt;
  PartFile& file = *opening.part;
  if (const SystemResult<void> written = writeAll(file.fd(), m_blocks.gathered()); !written)
    return failed(DownloadEnd::WriteFailed, "写入文件失败：" + systemErrorText(written.error()));
  // Quietly nothing where the file system keeps no attributes.
  static_cast<void>(recordOrigin(file.fd(), m_request.url, m_request.pageUrl));
  struct stat info {};
  while (::lstat((m_folder.dir() / m_partName).c_str(), &info) == 0) {
    const auto target = m_folder.choose(m_request.fileName, false);
    if (!target) return failed(DownloadEnd::NoFreeName, allTakenText(m_request.fileName));
    takeName(*target);
  }
  const Publishing published = file.publish(m_request.fileName, m_request.number);
  if (!published.name && published.error == EOPNOTSUPP) return std::nullopt;
  if (!published.name)
    return failed(DownloadEnd::WriteFailed, "写入文件失败：" + systemErrorText(published.error));
  m_folder.claim(*published.name);
  DownloadResult result = failed(DownloadEnd::Saved, {});
  result.fileName = *published.name;
  return result;
}

// The complete ".part" marked so and given its name.
DownloadResult MediaTransfer::published() {
  m_part->recordComplete(m_request.url, m_request.pageUrl);
  const Publishing published = m_part->publish(m_request.fileName, m_request.number);
  if (published.name) {
    m_part.reset();
    m_folder.claim(*published.name);
    DownloadResult result = failed(DownloadEnd::Saved, {});
    result.fileName = *published.name;
    return result;
  }
  DownloadResult result =
      failed(DownloadEnd::PublishFailed,
             published.replaced ? "“" + m_partName + "”已被别的程序换掉，下载的内容没有保存"
             : published.closeFailed ? "写入文件失败：" + systemErrorText(published.error)
                                     : "无法把“" + m_partName + "”改名：" + systemErrorText(published.error));
  result.kept = keptPart();
  m_part.reset();
  return result;
}

CURLcode MediaTransfer::keepPace(std::chrono::milliseconds stallWindow, std::int64_t stallBytes,
                                 std::shared_ptr<RateShare> rate) {
  m_stallWindow = stallWindow;
  m_stallBytes = stallBytes;
  m_pace = std::make_unique<TransferPace>(stallWindow, stallBytes, std::move(rate));
  return m_pace->attach(m_easy.get(), &MediaTransfer::onBody, this);
}

std::optional<std::chrono::milliseconds> MediaTransfer::followPace() {
  return m_pace ? m_pace->follow(m_easy.get()) : std::nullopt;
}

std::string MediaTransfer::failureWords(CURLcode code) const {
  if (m_pace && m_pace->stalled()) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_stallWindow).count();
    return std::string(m_written > 0 ? "服务器停止发送数据" : "服务器没有响应") + "（" +
           std::to_string(seconds) + " 秒内收到不足 " + std::to_string(m_stallBytes) + " 字节）";
  }
  const std::string_view detail = m_errorText.data();
  return failureReason(transferFailure(code, m_easy.get(), detail, static_cast<std::size_t>(m_written)),
                       detail);
}

// Whether the ".part" is one this transfer made and nothing is in it yet:
// judged by the file, since an attempt begun again counts its bytes anew.
bool MediaTransfer::madeEmpty() const {
  if (!m_part->created()) return false;
  const SystemResult<off_t> size = m_part->size();
  return size && *size == 0 && m_written == 0;
}

std::optional<KeptPart> MediaTransfer::keptPart() {
  if (!m_part || !m_part->isNamed()) return std::nullopt;
  const auto& record = m_part->record();
  return KeptPart{m_partName, record && canContinueWith(record->validators)};
}

MediaTransfer::Ending MediaTransfer::finish(CURLcode code) {
  using Kind = AnswerVerdict::Kind;
  // An empty body never reached the write callback: judge the answer now.
  if (code == CURLE_OK && !m_decided && !acceptResponse()) code = CURLE_WRITE_ERROR;
  if (m_held && code == CURLE_OK) {
    if (auto result = saveHeld()) return {false, {}, std::move(*result)};
  }
  // A held body that is not saved whole goes the ".part"'s way, if
  // anything arrived: kept with its record, or saved through it.
  if (m_held && (code == CURLE_OK || m_written > 0)) {
    if (const SystemResult<void> made = makeHeldPart(); !made) {
      m_writeErrno = made.error();
      if (code == CURLE_OK) code = CURLE_WRITE_ERROR;
    }
  }
  // What was gathered goes to the file whatever the outcome, before the
  // record is changed or the file renamed: a kept ".part" holds every byte
  // that arrived.
  if (!flush() && code == CURLE_OK) code = CURLE_WRITE_ERROR;
  const Kind kind = m_decided ? m_verdict.kind : Kind::Fail;
  if (m_decided && kind == Kind::StartAgain) {
    note("服务器不能从第 " + std::to_string(m_offset) + " 字节续传“" + m_partName + "”，从头下载");
    startAgain();
    return {true, {}, {}};
  }
  if (m_decided && kind == Kind::AlreadyComplete) code = CURLE_OK;
  if (m_decided && kind == Kind::WriteWhole && m_record.length >= 0 && !m_restarted)
    note("服务器发来了整个文件，“" + m_partName + "”从头写起");
  // libcurl checks only a Content-Length it was sent: a continued file must
  // also reach the whole length that it was continued for.
  if (code == CURLE_OK && m_decided && kind == Kind::Append && m_record.length >= 0 &&
      m_written != m_record.length)
    code = CURLE_PARTIAL_FILE;
  if (code == CURLE_OK && m_part) return {false, {}, published()};
  return failedEnd(code);
}

// How the attempt that ended with `code` (not CURLE_OK) failed, for the
// retry rule.
FailedAttempt MediaTransfer::failedAttempt(CURLcode code) const {
  if (m_tooLong || m_writeErrno != 0) return {FailedAttempt::Kind::Local};
  if (m_decided && m_verdict.kind == AnswerVerdict::Kind::Fail)
    return {FailedAttempt::Kind::Refused, FetchFailure::None, false, m_head.status};
  const std::string_view detail = m_errorText.data();
  return {FailedAttempt::Kind::Transfer,
          transferFailure(code, m_easy.get(), detail, static_cast<std::size_t>(m_written)),
          m_pace && m_pace->stalled()};
}

// The attempt failed: tried again when the retry rule allows and retries
// are left, otherwise the download's result.
MediaTransfer::Ending MediaTransfer::failedEnd(CURLcode code) {
  const bool refused = m_decided && m_verdict.kind == AnswerVerdict::Kind::Fail;
  DownloadResult result =
      m_tooLong           ? failed(DownloadEnd::TooLong,
                                   "服务器发来的数据超出了文件的长度（" + std::to_string(m_bound) + " 字节）")
      : refused           ? failed(DownloadEnd::Refused, m_verdict.reason)
      : m_writeErrno != 0 ? failed(DownloadEnd::WriteFailed, "写入文件失败：" + systemErrorText(m_writeErrno))
                          : failed(DownloadEnd::TransferFailed, failureWords(code));
  const FailedAttempt attempt = failedAttempt(code);
  const RetryWay way = retryWayFor(attempt);
  if (way == RetryWay::Again && m_retried < m_retries) return {false, retryLater(result.reason), {}};
  if (way == RetryWay::FreshAddress && m_retries > 0 && m_request.formerUrl.empty()) {
    DownloadRequest again = m_request;
    again.nameHeld = true;
    again.formerUrl = m_request.url;
    result.freshAddressWanted = std::move(again);
  }
  // A file begun by this transfer that got nothing goes again; anything
  // else stays for --continue.
  if (m_part && madeEmpty()) {
    m_part->removeIfNamed();
  } else {
    result.kept = keptPart();
  }
  m_part.reset();
  return {false, {}, std::move(result)};
}

// Readies the next attempt after one that failed for `reason`: it goes on
// with the ".part" that the transfer holds, open and locked, with Range and
// If-Range when its record has a validator and the whole length, and from
// byte 0 otherwise (the answer rules then judge what comes). The wait.
std::chrono::milliseconds MediaTransfer::retryLater(std::string reason) {
  ++m_retried;
  m_retryReason = std::move(reason);
  const std::chrono::seconds wait = retryDelay(m_retried, m_head.retryAfter, std::time(nullptr));
  const curl_off_t kept = m_written;
  const bool goOn = m_part && kept > 0 && m_part->record() && canContinueWith(m_part->record()->validators) &&
                    kept <= m_part->record()->validators.length;
  const Validators record = goOn ? m_part->record()->validators : Validators{};
  clearAttempt();
  if (goOn) {
    m_record = record;
    m_offset = kept;
    m_written = kept;
  }
  return wait;
}

// Back to the state of a request from byte 0 that writes the whole file
// into the ".part" it holds, which stays locked meanwhile.
void MediaTransfer::startAgain() {
  clearAttempt();
  m_restarted = true;
}

// The state of a request from byte 0 with nothing judged yet; the ".part",
// if any, stays open and locked.
void MediaTransfer::clearAttempt() {
  m_pace.reset();  // its share of the rate goes back while the transfer waits
  m_held = false;
  m_heldRecord = {};
  m_offset = 0;
  m_written = 0;
  m_bound = -1;
  m_record = {};
  m_decided = false;
  m_tooLong = false;
  m_head = {};
  m_verdict = {};
  m_writeErrno = 0;
  m_errorText.fill('\0');
  m_room = m_blocks.takeRoom();
  m_blocks = BlockWriter();
}

DownloadResult MediaTransfer::abandon(DownloadEnd end, std::string reason) {
  const std::optional<KeptPart> kept = keepForExit();
  DownloadResult result = failed(end, std::move(reason));
  result.kept = kept;
  m_part.reset();
  return result;
}

DownloadStatus MediaTransfer::status() const {
  DownloadStatus status{m_fileName, m_written, -1, 0};
  if (m_decided && m_head.contentEncoding.empty() && m_head.contentLength >= 0)
    status.total = m_head.contentLength + m_offset;
  else if (!m_decided && m_record.length > 0)
    status.total = m_record.length;
  status.retry = m_retried;
  status.retries = m_retries;
  status.retryReason = m_retryReason;
  status.waiting = m_easy == nullptr;
  curl_off_t speed = 0;
  if (m_easy != nullptr && curl_easy_getinfo(m_easy.get(), CURLINFO_SPEED_DOWNLOAD_T, &speed) == CURLE_OK)
    status.bytesPerSecond = static_cast<double>(speed);
  return status;
}

std::optional<KeptPart> MediaTransfer::keepForExit() {
  if (m_held && m_written > 0) static_cast<void>(makeHeldPart());
  if (!m_part) return std::nullopt;
  flush();
  if (madeEmpty()) {
    m_part->removeIfNamed();
    m_part.reset();
    return std::nullopt;
  }
  return keptPart();
}

}  // namespace sorvik
