// Waiting on the real web engine in Qt tests. Header-only.
#pragma once

#include <QDeadlineTimer>
#include <QTest>

namespace sorvik::test {

// Runs the event loop until `condition` holds; false after `timeoutMs`.
// QTest::qWaitFor sleeps between its passes over the pending events, which
// holds up the engine's work on this thread; qWait keeps the loop running.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 30000) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

}  // namespace sorvik::test
