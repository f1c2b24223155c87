// Which failed media transfers are tried again, and the wait before each.
#include <gtest/gtest.h>

#include <chrono>

#include "net/retry_rule.h"

namespace sorvik {
namespace {

using Kind = FailedAttempt::Kind;
using namespace std::chrono_literals;

TEST(RetryRule, WhatIsTriedAgain) {
  struct Row {
    const char* what;
    FailedAttempt attempt;
    RetryWay way;
  };
  // clang-format off
  const Row rows[] = {
      {"a connection broken off", {Kind::Transfer, FetchFailure::ConnectionBroken}, RetryWay::Again},
      {"a connection refused", {Kind::Transfer, FetchFailure::ConnectFailed}, RetryWay::Again},
      {"no connection in time", {Kind::Transfer, FetchFailure::ConnectTimedOut}, RetryWay::Again},
      {"no answer", {Kind::Transfer, FetchFailure::NoResponse}, RetryWay::Again},
      {"libcurl's low-speed net", {Kind::Transfer, FetchFailure::Stalled}, RetryWay::Again},
      {"a time-out", {Kind::Transfer, FetchFailure::TimedOut}, RetryWay::Again},
      {"the stall rule gave up", {Kind::Transfer, FetchFailure::Cancelled, true}, RetryWay::Again},
      {"an abort that is not the stall rule", {Kind::Transfer, FetchFailure::Cancelled}, RetryWay::None},
      {"an unknown host", {Kind::Transfer, FetchFailure::HostNotFound}, RetryWay::None},
      {"a redirect to another scheme", {Kind::Transfer, FetchFailure::UnsupportedScheme}, RetryWay::None},
      {"too many redirects", {Kind::Transfer, FetchFailure::TooManyRedirects}, RetryWay::None},
      {"a bad certificate", {Kind::Transfer, FetchFailure::CertificateInvalid}, RetryWay::None},
      {"not HTTP", {Kind::Transfer, FetchFailure::NotHttp}, RetryWay::None},
      {"a body that does not inflate", {Kind::Transfer, FetchFailure::BadContentEncoding}, RetryWay::None},
      {"500", {Kind::Refused, FetchFailure::None, false, 500}, RetryWay::Again},
      {"503", {Kind::Refused, FetchFailure::None, false, 503}, RetryWay::Again},
      {"599", {Kind::Refused, FetchFailure::None, false, 599}, RetryWay::Again},
      {"429", {Kind::Refused, FetchFailure::None, false, 429}, RetryWay::Again},
      {"403: the address expired", {Kind::Refused, FetchFailure::None, false, 403}, RetryWay::FreshAddress},
      {"410: the address expired", {Kind::Refused, FetchFailure::None, false, 410}, RetryWay::FreshAddress},
      {"404", {Kind::Refused, FetchFailure::None, false, 404}, RetryWay::None},
      {"401", {Kind::Refused, FetchFailure::None, false, 401}, RetryWay::None},
      {"416 refused after a restart", {Kind::Refused, FetchFailure::None, false, 0}, RetryWay::None},
      {"a write error or a body too long", {Kind::Local}, RetryWay::None},
      {"local, whatever libcurl said", {Kind::Local, FetchFailure::ConnectionBroken, true, 503}, RetryWay::None},
  };
  // clang-format on
  for (const Row& row : rows) EXPECT_EQ(retryWayFor(row.attempt), row.way) << row.what;
}

TEST(RetryRule, Delays) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const std::time_t now = 784111777;
  struct Row {
    const char* what;
    int retry;
    const char* retryAfter;
    std::chrono::seconds delay;
  };
  // clang-format off
  const Row rows[] = {
      {"first", 1, "", 1s},
      {"second", 2, "", 2s},
      {"third", 3, "", 4s},
      {"fifth", 5, "", 16s},
      {"sixth: the cap", 6, "", 30s},
      {"hundredth: the cap", 100, "", 30s},
      {"Retry-After: 0", 3, "0", 0s},
      {"Retry-After in seconds", 1, "7", 7s},
      {"Retry-After past its cap", 1, "3600", 60s},
      {"Retry-After as a date", 1, "Sun, 06 Nov 1994 08:49:57 GMT", 20s},
      {"a date past the cap", 1, "Mon, 07 Nov 1994 08:49:37 GMT", 60s},
      {"a date gone by", 4, "Sun, 06 Nov 1994 08:00:00 GMT", 0s},
      {"unreadable: the backoff", 2, "soon", 2s},
      {"negative: the backoff", 2, "-5", 2s},
      {"a number with a tail: the backoff", 3, "5s", 4s},
  };
  // clang-format on
  for (const Row& row : rows) EXPECT_EQ(retryDelay(row.retry, row.retryAfter, now), row.delay) << row.what;
}

}  // namespace
}  // namespace sorvik
