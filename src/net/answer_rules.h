// How sorvik-get reads a media server's answer before the first byte of its
// body is written: whether the body is the whole file, the rest of a
// ".part", or no use, and what the answer's validators are. Pure functions.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "save/resume_record.h"

namespace sorvik {

// "Content-Range: bytes FIRST-LAST/LENGTH" or "bytes */LENGTH"; -1 for what
// is not there (or not a number).
struct ContentRange {
  curl_off_t first = -1;
  curl_off_t last = -1;
  curl_off_t length = -1;
};
ContentRange parseContentRange(std::string_view value);

// The head of one answer, as far as these rules read it.
struct AnswerHead {
  long status = 0;
  ContentRange contentRange;
  std::string etag;  // as sent, a weak one ("W/...") included
  std::string lastModified;
  curl_off_t contentLength = -1;
  // As sent, when it names an encoding ("gzip"); empty for none or
  // "identity". The body is then another representation than the file:
  // its lengths and validators are not the file's.
  std::string contentEncoding = {};
  std::string retryAfter = {};  // as sent, for a retry's wait (retry_rule.h)
};

// The validators an answer gives for the file: its strong ETag (a weak one
// cannot guard a range), its Last-Modified, and the whole length (of the
// Content-Range for a 206, the Content-Length otherwise). None for an answer
// with a Content-Encoding: a file decoded from it is never continued.
Validators validatorsOf(const AnswerHead& answer);

// Whether a ".part" with these validators can be continued: a validator to
// send in If-Range and the whole length to check the answer against.
bool canContinueWith(const Validators& record);

// The If-Range value for a ".part" with these validators: the ETag, or else
// the Last-Modified date.
std::string ifRangeValue(const Validators& record);

// The request an answer came to.
struct AskedRange {
  curl_off_t from = 0;                 // 0: a plain GET; otherwise "Range: bytes=FROM-" and If-Range
  const Validators* record = nullptr;  // the ".part"'s, when from > 0
  bool restarted = false;              // this request starts again after a refused range
};

struct AnswerVerdict {
  enum class Kind {
    WriteWhole,       // the body is the whole file: write it from byte 0
    Append,           // the body is the rest of the ".part", from `from` on
    AlreadyComplete,  // the ".part" holds the whole file already; no body to write
    StartAgain,       // ask once more, without a range
    Fail,             // `reason` says why, in Chinese
  };
  Kind kind = Kind::Fail;
  std::string reason;
};

// The verdict on `answer` to `asked`. A 416 means something only as the
// answer to a range: "bytes */N" with N the ".part"'s length and a matching
// validator means complete, anything else starts again once; a 416 to a
// plain GET is a failure. A 206 that does not continue the ".part" where it
// ends, of the same length and of a version that it proves with a validator
// equal to the record's (an ETag, or else a Last-Modified date), starts
// again too, as does a 206 with a Content-Encoding. Any other 2xx is the
// whole file, and any other status a failure.
AnswerVerdict judgeAnswer(const AskedRange& asked, const AnswerHead& answer);

}  // namespace sorvik
