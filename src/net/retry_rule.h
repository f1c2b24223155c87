// When sorvik-get tries a failed media transfer again, and after how long.
// Pure functions: the transfer says how its attempt failed, these say what
// comes next (media_transfer.h acts on it).
//
// What went wrong on the way (a broken connection, a time-out, the stall
// rule's give-up) or on the server's side (a 5xx, a 429) may go right a
// moment later; a 403 or 410 from a media server whose addresses expire
// asks for a fresh address from the play page. What the program itself
// refused (a write error, a body past its length, an unsafe redirect, an
// answer of no use) or a 404 would fail the same way again.
#pragma once

#include <chrono>
#include <ctime>
#include <string_view>

#include "net/view_source.h"

namespace sorvik {

// How one attempt of a media transfer failed.
struct FailedAttempt {
  enum class Kind {
    Transfer,  // libcurl ended it: `failure` says how
    Refused,   // the server's answer was judged of no use: `status`
    Local,     // the program's own doing: a write error, a body too long
  };
  Kind kind = Kind::Local;
  FetchFailure failure = FetchFailure::None;  // Transfer: what libcurl's code means
  bool stalled = false;                       // Transfer: given up by the stall rule
  // Refused: the answer's status; 0 when the refusal was of its range, not
  // of its status (an unasked-for range, a 416 after a restart).
  long status = 0;
};

enum class RetryWay {
  None,          // the download fails
  Again,         // the same address once more, after retryDelay()
  FreshAddress,  // read the play page again for a fresh media address
};

RetryWay retryWayFor(const FailedAttempt& attempt);

// The longest wait between two attempts of one's own, and the longest
// Retry-After that is waited for (a longer one is waited for this long).
inline constexpr std::chrono::seconds kLongestBackoff{30};
inline constexpr std::chrono::seconds kLongestRetryAfter{60};

// The wait before retry number `retry` (1 for the first): 1, 2, 4 ... s, at
// most kLongestBackoff; or the answer's Retry-After (`retryAfter`, as sent:
// seconds, or an HTTP date read by curl_getdate against `now`), at most
// kLongestRetryAfter, when it has a readable one.
std::chrono::seconds retryDelay(int retry, std::string_view retryAfter, std::time_t now);

}  // namespace sorvik
