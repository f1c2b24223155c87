// Waiting on the real web engine in Qt tests. Header-only.
#pragma once

#include <QDeadlineTimer>
#include <QTest>

namespace sorvik::test {

// Generous: the engine is slow on a busy machine, and a wait ends as soon as
// its condition holds.
inline constexpr int kWaitTimeoutMs = 30000;

// Runs the event loop until `condition` holds; false after `timeoutMs`.
// QTest::qWaitFor sleeps between its passes over the pending events, which
// holds up the engine's work on this thread; qWait keeps the loop running.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = kWaitTimeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

}  // namespace sorvik::test
