// One media download of sorvik-get, as one object from its request to its
// result (as qBittorrent's DownloadHandlerImpl is one per download): it
// chooses its name, owns its libcurl handle, its header list and its
// ".part" (a PartFile, locked while it is written), judges the server's
// answer (answer_rules.h), writes the body and ends with one DownloadResult.
// The batch that runs it (download_batch.h) only schedules: it hands the
// transfer a handle with the run's settings, adds it to its multi handle and
// calls finish() when libcurl reports its end.
//
// An attempt that fails as retry_rule.h allows is made again, up to the
// transfer's retries, by the same object: its ".part" stays open and locked
// between the attempts, and the next one continues it as --continue would
// (Range and If-Range when its record allows, from byte 0 otherwise).
//
// A body announced small enough to be gathered in one block is held in
// memory instead of a ".part" and, once complete, written to a locked file
// without a name and linked under its name; its ".part" is made only when it
// fails or is interrupted with bytes to keep, or more arrives than was
// announced.
//
// Every transfer of one file is bounded by the whole length that its record
// gives: a byte past it ends the transfer as a failure, the file cut at the
// length. An answer with a Content-Encoding is decoded (libcurl's
// CURLOPT_ACCEPT_ENCODING), recorded without validators and so never
// continued, and a 206 with one is never spliced into a ".part".
#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "net/answer_rules.h"
#include "net/retry_rule.h"
#include "net/transfer_pace.h"
#include "save/block_writer.h"
#include "save/part_file.h"
#include "save/resume_record.h"
#include "save/save_target.h"
#include "save/system_result.h"

namespace sorvik {

// The file names that the downloads of a run have taken, shared by every
// batch of the run: no two downloads ever write or continue the same file.
// With them, the output folder's names as the first batch found them, read
// once for all (see FolderNames).
struct ClaimedNames {
  std::mutex mutex;
  std::set<std::string> names;
  std::once_flag listed;
  // Set once, under `listed`, and then only read; std::nullopt when the
  // folder could not be listed.
  std::optional<std::unordered_set<std::string>> present;
};

struct DownloadRequest {
  std::size_t page = 0;  // the caller's number for it, handed back in the result
  std::string url;       // an absolute http or https address
  std::string pageUrl;   // the play page it came from, recorded with the file
  std::string fileName;  // the name wanted; a numbered one when it is taken
  // Which of fileName's numbered names (numberedFileName) the download
  // holds; 0, the name itself, until one is chosen.
  int number = 0;
  // The run holds the claim on fileName numbered `number` already: asked
  // again at a fresh address, the download keeps its name.
  bool nameHeld = false;
  // The address that expired, when this one came from reading the play
  // page again: a ".part" recorded from it is this download's to continue.
  std::string formerUrl = {};
};

// How a download ended.
enum class DownloadEnd {
  Saved,           // downloaded and given its name
  SavedBefore,     // saved by an earlier run (with --continue), not downloaded again
  NoFreeName,      // the name and all its numbered names are taken
  CannotStart,     // libcurl refused to start the transfer
  Refused,         // the server's answer is of no use (a status, a refused range)
  TransferFailed,  // the network or the server broke the transfer off
  TooLong,         // more bytes arrived than the file's recorded length
  WriteFailed,     // writing the file failed
  PublishFailed,   // the complete file could not take its name
};

// A ".part" that a download leaves for --continue: it is there, under this
// name, and holds what arrived.
struct KeptPart {
  std::string name;
  // Its record allows --continue to go on from its end (a validator and the
  // whole length); otherwise --continue writes it again from byte 0.
  bool continuable = false;
};

struct DownloadResult {
  std::size_t page = 0;
  DownloadEnd end = DownloadEnd::TransferFailed;
  std::string reason;    // why it failed, in Chinese; empty when saved
  std::string fileName;  // the name it has (or would have had)
  curl_off_t bytes = 0;  // in the file, saved or kept
  std::optional<KeptPart> kept;
  // A 403 or 410 that a fresh media address may mend: the request to make
  // once the play page is read again, with the new address in `url` (its
  // formerUrl is the expired one, its name held). Only for a download that
  // has retries and was not asked again already.
  std::optional<DownloadRequest> freshAddressWanted;

  bool saved() const { return end == DownloadEnd::Saved || end == DownloadEnd::SavedBefore; }
};

// A running transfer, for the progress display.
struct DownloadStatus {
  std::string fileName;
  curl_off_t received = 0;  // bytes in the file so far
  curl_off_t total = -1;    // -1 when the server did not say
  double bytesPerSecond = 0;
  int retry = 0;                 // the retries made so far, 0 on the first attempt
  int retries = 0;               // the most it may make
  std::string retryReason = {};  // why the last attempt failed, when retry > 0
  bool waiting = false;          // for its next attempt
};

// The output folder as the transfers of one batch share it: its names, read
// once when the run's first batch began, those claimed by the run, and the notes told to
// the user. Used from the batch's thread; the claims are shared with the
// other batches of the run under their mutex.
class FolderNames {
 public:
  FolderNames(std::filesystem::path dir, std::shared_ptr<ClaimedNames> claimed,
              std::function<void(const std::string&)> note);

  const std::filesystem::path& dir() const { return m_dir; }

  // chooseSaveTarget over the folder and the run's claims, and the name and
  // its ".part" claimed, in one step under the claims' mutex.
  std::optional<SaveTarget> choose(const std::string& name, bool resume,
                                   const std::function<bool(const std::string&)>& continuable = {});
  // Claims a name that a transfer took by itself (a link or a rename).
  void claim(const std::string& name);
  // savedFrom (save_target.h) over the folder's names.
  std::optional<std::string> savedFrom(const std::string& name, const std::string& url) const;
  void note(const std::string& text) const;

 private:
  bool taken(const std::string& name) const;  // with m_claimed->mutex held

  std::filesystem::path m_dir;
  std::shared_ptr<ClaimedNames> m_claimed;
  std::function<void(const std::string&)> m_note;
  // The folder's names when the run's first batch began (m_claimed->present),
  // read at once rather than probed name by name.
  const std::optional<std::unordered_set<std::string>>* m_present = nullptr;
};

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

class MediaTransfer {
 public:
  // `resume`: continue a ".part" of the same address and version, and skip
  // a file saved already from the same address (--continue). `retries`: how
  // many times an attempt that failed as retry_rule.h allows is made again.
  MediaTransfer(DownloadRequest request, FolderNames& folder, bool resume, int retries = 0);
  MediaTransfer(const MediaTransfer&) = delete;
  MediaTransfer& operator=(const MediaTransfer&) = delete;

  // Chooses the name and opens a ".part" to continue. The result when the
  // download ends here (saved before, no free name, the ".part" not
  // opened); std::nullopt when it is to begin.
  std::optional<DownloadResult> prepare();

  // Makes `easy` (which carries the run's settings) the transfer's, sets the
  // request on it, with `headerLines` sent too, and the callbacks; `room`
  // is memory to gather the body in (BlockWriter::takeRoom). The result when
  // it cannot; std::nullopt when the handle is ready for the multi handle.
  // Called again, with a new handle, to start again from byte 0.
  std::optional<DownloadResult> begin(EasyHandle easy, const std::vector<std::string>& headerLines,
                                      std::vector<char> room);
  CURL* handle() const { return m_easy.get(); }
  const std::string& url() const { return m_request.url; }
  // After begin(): the stall rule (fewer than `stallBytes` in any
  // `stallWindow` gives the transfer up) and, with a `rate`, its share of
  // the run's speed, on the handle (TransferPace). CURLE_OK or the option
  // libcurl refused.
  CURLcode keepPace(std::chrono::milliseconds stallWindow, std::int64_t stallBytes,
                    std::shared_ptr<RateShare> rate);
  // Resumes a transfer held back for the rate once its share allows; how
  // long until it may when it is still held back (TransferPace::follow).
  std::optional<std::chrono::milliseconds> followPace();
  // The transfer that `easy` was begun with, from its CURLOPT_PRIVATE.
  static MediaTransfer* of(CURL* easy);

  // The end of the transfer that libcurl reported with `code`.
  struct Ending {
    bool startAgain = false;  // begin() again with a new handle: once, from byte 0
    // begin() again with a new handle once this has passed: a retry, which
    // goes on with the ".part" that the transfer keeps open and locked.
    std::optional<std::chrono::milliseconds> retryIn;
    DownloadResult result;  // when neither
  };
  Ending finish(CURLcode code);
  // Ends the transfer without libcurl's word (it could not be started or
  // run), keeping its ".part" as keepForExit() does.
  DownloadResult abandon(DownloadEnd end, std::string reason);

  // What the transfer leaves to the next, once it ended.
  EasyHandle releaseHandle() { return std::move(m_easy); }
  std::vector<char> releaseRoom() { return m_blocks.takeRoom(); }

  DownloadStatus status() const;
  // For an exit in the middle: every byte that arrived goes to the
  // ".part", which stays; an empty one that this transfer made is removed.
  // The ".part" kept, if any.
  std::optional<KeptPart> keepForExit();

 private:
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  std::size_t takeBody(std::string_view bytes);

  void takeName(const SaveTarget& target);
  bool continuable(const std::string& part);
  std::optional<DownloadResult> alreadySaved();
  void openedToContinue();
  bool acceptResponse();
  bool startWhole();
  SystemResult<void> createPart();
  SystemResult<void> makeHeldPart();
  bool flush();
  void startAgain();
  void clearAttempt();
  Ending failedEnd(CURLcode code);
  FailedAttempt failedAttempt(CURLcode code) const;
  std::chrono::milliseconds retryLater(std::string reason);
  std::optional<DownloadResult> takeHeldName();
  std::optional<DownloadResult> saveHeld();
  DownloadResult published();
  DownloadResult failed(DownloadEnd end, std::string reason) const;
  std::string failureWords(CURLcode code) const;
  std::optional<KeptPart> keptPart();
  bool madeEmpty() const;
  void note(const std::string& text) const { m_folder.note(text); }

  DownloadRequest m_request;
  FolderNames& m_folder;
  bool m_resume = false;
  std::string m_fileName;  // the name chosen: m_request.fileName numbered m_request.number
  std::string m_partName;  // partFileName(m_fileName)
  EasyHandle m_easy{nullptr};
  HeaderList m_headers{nullptr};
  std::string m_range;             // "FROM-" of a range request, for libcurl
  std::optional<PartFile> m_part;  // the ".part", once there is one
  curl_off_t m_offset = 0;         // the byte the request asked to start at
  curl_off_t m_written = 0;        // bytes in the file, or gathered for it
  curl_off_t m_bound = -1;         // the whole length that bounds the file; -1 none
  BlockWriter m_blocks;            // from the first byte of the body on
  std::vector<char> m_room;        // for m_blocks, until it starts
  // The body is gathered whole in memory and no file is made for it yet: it
  // fits in one block, which would be written only at the end anyway.
  // m_heldRecord is for its ".part", if one is made.
  bool m_held = false;
  Validators m_heldRecord;
  Validators m_record;       // of the ".part" being continued
  bool m_restarted = false;  // a second request, from byte 0, after a refused range
  bool m_decided = false;    // the answer was judged
  bool m_tooLong = false;    // a byte past m_bound arrived
  AnswerHead m_head;         // of the last response
  AnswerVerdict m_verdict;
  int m_writeErrno = 0;
  std::array<char, CURL_ERROR_SIZE> m_errorText{};
  std::unique_ptr<TransferPace> m_pace;  // for the handle of the time
  std::chrono::milliseconds m_stallWindow{0};
  std::int64_t m_stallBytes = 0;
  int m_retries = 0;  // the most retries
  int m_retried = 0;  // made so far
  std::string m_retryReason;
};

}  // namespace sorvik
