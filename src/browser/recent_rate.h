// The speed of a transfer as a user reads it: what arrived in the last few
// seconds, not the average since it began, so that a download that stalls
// shows it at once.
#pragma once

#include <QList>
#include <QtGlobal>

namespace sorvik {

class RecentRate {
 public:
  // `windowMs`: how far back the rate looks; `stallMs`: how long without a
  // byte before the transfer counts as waiting for data.
  explicit RecentRate(qint64 startMs = 0, qint64 windowMs = 3000, qint64 stallMs = 2000);

  // The transfer had `totalBytes` at `atMs` (times never go back).
  void add(qint64 atMs, qint64 totalBytes);

  // Bytes per second over the last window before `nowMs` (over the time
  // since the start while that is shorter).
  qint64 bytesPerSecond(qint64 nowMs) const;
  // Whether no byte has arrived for the stall time before `nowMs`.
  bool waiting(qint64 nowMs) const;

 private:
  struct Sample {
    qint64 atMs;
    qint64 bytes;
  };
  qint64 bytesAt(qint64 atMs) const;

  qint64 m_startMs;
  qint64 m_windowMs;
  qint64 m_stallMs;
  qint64 m_lastArrivalMs;
  QList<Sample> m_samples;  // only those the window may still need
};

}  // namespace sorvik
