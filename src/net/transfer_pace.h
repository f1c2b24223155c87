// The pace of sorvik-get's media transfers: the stall rule that gives up a
// transfer which receives too little, and the one bound on the receiving
// speed that all transfers of a run share (--limit-rate).
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "net/transfer_bounds.h"

namespace sorvik {

// Tells when a transfer has received fewer than `bytes` in the last `window`,
// from its start on: a count of bytes over a sliding window, so that a
// server that drips a byte a second is given up, and one that sends a burst
// now and then is not.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;
  StallWatch(Clock::time_point start, std::chrono::milliseconds window) : m_window(window) {
    m_samples.push_back({start, 0});
  }
  // `received` is every byte received so far (never less than before);
  // `bytes` the least the last window must have brought. True once it did
  // not, which stays true.
  bool stalled(Clock::time_point now, std::int64_t received, std::int64_t bytes);

 private:
  struct Sample {
    Clock::time_point at;
    std::int64_t received;
  };
  std::chrono::milliseconds m_window;
  std::deque<Sample> m_samples;  // oldest first; the first at or before now - window once a window has passed
  bool m_stalled = false;
};

// The one receiving speed bound of a run, shared by the transfers that run at
// a time (on any lane's thread), each taking an equal part of it.
class RateShare {
 public:
  explicit RateShare(std::int64_t bytesPerSecond) : m_rate(bytesPerSecond) {}
  std::int64_t rate() const { return m_rate; }
  void join() { ++m_running; }
  void leave() { --m_running; }
  // What one running transfer may receive per second now.
  std::int64_t share() const;

 private:
  std::int64_t m_rate;
  std::atomic<int> m_running{0};
};

// The pace of one media transfer on its libcurl handle: the stall rule,
// checked by libcurl's progress callback (which libcurl calls at least about
// once a second, data or not), and its share of the run's rate, if there is
// one, kept by holding its body back: the write callback pauses the transfer
// (CURL_WRITEFUNC_PAUSE: libcurl keeps the bytes and stops reading) while
// the transfer is ahead of its share, and follow() resumes it. libcurl's own
// CURLOPT_MAX_RECV_SPEED_LARGE is not used: it reads up to a hundred buffers
// at a time before it looks at the speed, which from a fast server is a
// whole file past the bound. Lives as long as the transfer; the handle's
// progress and write data point at it.
class TransferPace {
 public:
  using Clock = std::chrono::steady_clock;
  using Write = std::size_t (*)(char*, std::size_t, std::size_t, void*);

  TransferPace(std::chrono::milliseconds stallWindow, std::int64_t stallBytes,
               std::shared_ptr<RateShare> rate);
  ~TransferPace();
  TransferPace(const TransferPace&) = delete;
  TransferPace& operator=(const TransferPace&) = delete;

  // Sets the progress callback on `curl`, and, with a rate, a write callback
  // in front of `write` (called with `writeData`) and receive buffers small
  // enough for the share to be kept closely; CURLE_OK or the first option
  // libcurl refused.
  CURLcode attach(CURL* curl, Write write, void* writeData);
  // Resumes a transfer held back for the rate once its share allows it;
  // called between two steps of the transfer, on its thread. How long until
  // it may go on when it is still held back, for the wait of the step.
  std::optional<std::chrono::milliseconds> follow(CURL* curl);
  // Whether the transfer was given up as stalled (it then ends with
  // CURLE_ABORTED_BY_CALLBACK).
  bool stalled() const { return m_stalled; }

 private:
  static int onProgress(void* self, curl_off_t, curl_off_t now, curl_off_t, curl_off_t);
  static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self);
  std::int64_t leastBytes() const;
  void refill(Clock::time_point now);

  StallWatch m_watch;
  std::chrono::milliseconds m_window;
  std::int64_t m_stallBytes;
  std::shared_ptr<RateShare> m_rate;
  Write m_write = nullptr;
  void* m_writeData = nullptr;
  // What the share allows to be received now, in bytes; below 0 the
  // transfer is ahead of it and held back.
  double m_allowance = 0;
  Clock::time_point m_refilled = Clock::now();
  bool m_held = false;
  curl_off_t m_lastNow = 0;     // libcurl's count for the current response
  std::int64_t m_received = 0;  // over every response of the transfer
  bool m_stalled = false;
};

}  // namespace sorvik
