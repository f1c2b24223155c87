/*
 * Classifies a failed attempt and works out the wait before the next one. Nothing is kept between
 * calls: the caller counts the retries and supplies the current time. A readable Retry-After
 * decides the wait, doubling is the fallback.
 */
#include "net/retry_rule.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

namespace sorvik {
namespace {

bool brokenOnTheWay(FetchFailure failure) {
  switch (failure) {
    case FetchFailure::ConnectFailed:
    case FetchFailure::ConnectTimedOut:
    case FetchFailure::NoResponse:
    case FetchFailure::Stalled:
    case FetchFailure::TimedOut:
    case FetchFailure::ConnectionBroken:
      return true;
    default:
      return false;
  }
}

// Retry-After as a number of seconds from `now`; std::nullopt when it is
// neither a number nor a date.
std::optional<long long> retryAfterSeconds(std::string_view value, std::time_t now) {
  long long seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // "12x" leaves `end` short and an overflowing number sets `error`, so neither counts as seconds.
  if (!value.empty() && error == std::errc() && end == value.data() + value.size() && seconds >= 0)
    return seconds;
  if (value.empty() || value.front() < 'A') return std::nullopt;  // a date starts with its day's name
  const std::string date(value);
  const std::time_t when = curl_getdate(date.c_str(), nullptr);
  if (when == -1) return std::nullopt;
  // A date already past gives 0, never a negative wait.
  return std::max<long long>(0, static_cast<long long>(when) - static_cast<long long>(now));
}

}  // namespace

RetryWay retryWayFor(const FailedAttempt& attempt) {
  switch (attempt.kind) {
    case FailedAttempt::Kind::Transfer:
      // `stalled` is tested by itself because the stall rule ends a transfer through a callback
      // abort, which `failure` need not show as a stall.
      return attempt.stalled || brokenOnTheWay(attempt.failure) ? RetryWay::Again : RetryWay::None;
    case FailedAttempt::Kind::Refused:
      if (attempt.status >= 500 && attempt.status <= 599) return RetryWay::Again;
      if (attempt.status == 429) return RetryWay::Again;
      if (attempt.status == 403 || attempt.status == 410) return RetryWay::FreshAddress;
      // A refused range (status 0) ends here too.
      return RetryWay::None;
    case FailedAttempt::Kind::Local:
      break;
  }
  return RetryWay::None;
}

std::chrono::seconds retryDelay(int retry, std::string_view retryAfter, std::time_t now) {
  // Replaces the backoff even when shorter: "0" means no wait, "3600" gives 60 s.
  if (const auto asked = retryAfterSeconds(retryAfter, now))
    return std::chrono::seconds(std::min<long long>(*asked, kLongestRetryAfter.count()));
  // Retry 4 shifts by 3, 8 s; retry 6 by 5, 32 s cut to 30. The clamp also keeps the shift count
  // from going negative or too large.
  const int doublings = std::clamp(retry - 1, 0, 5);  // 2^5 = 32 passes the cap already
  return std::min(std::chrono::seconds(1LL << doublings), kLongestBackoff);
}

}  // namespace sorvik
