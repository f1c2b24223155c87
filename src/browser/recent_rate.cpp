/*
 * Stores running byte totals with their times and gets the recent speed from the difference
 * between the totals at the window's end and its start.
 */
#include "browser/recent_rate.h"

namespace sorvik {

RecentRate::RecentRate(qint64 startMs, qint64 windowMs, qint64 stallMs)
    : m_startMs(startMs), m_windowMs(windowMs), m_stallMs(stallMs), m_lastArrivalMs(startMs) {
  // This zero baseline also keeps the list from being empty, since add reads last().
  m_samples.append({startMs, 0});
}

void RecentRate::add(qint64 atMs, qint64 totalBytes) {
  if (totalBytes > m_samples.last().bytes) m_lastArrivalMs = atMs;
  m_samples.append({atMs, totalBytes});
  // Keep the newest sample at or before the window's start: it is the
  // baseline of the rate.
  while (m_samples.size() > 2 && m_samples[1].atMs <= atMs - m_windowMs) m_samples.removeFirst();
}

qint64 RecentRate::bytesAt(qint64 atMs) const {
  qint64 bytes = 0;
  for (const Sample& sample : m_samples) {
    if (sample.atMs > atMs) break;
    bytes = sample.bytes;
  }
  return bytes;
}

qint64 RecentRate::bytesPerSecond(qint64 nowMs) const {
  const qint64 span = qMin(m_windowMs, nowMs - m_startMs);
  if (span <= 0) return 0;
  const qint64 arrived = bytesAt(nowMs) - bytesAt(nowMs - span);
  // With a 3000 ms window, totals of 3000 at 1000 ms and 9000 at 4000 ms give 2000; a total that
  // fell gives 0.
  return qMax<qint64>(0, arrived) * 1000 / span;
}

bool RecentRate::waiting(qint64 nowMs) const { return nowMs - m_lastArrivalMs >= m_stallMs; }

}  // namespace sorvik
