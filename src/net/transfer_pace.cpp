#include "net/transfer_pace.h"

#include <algorithm>

namespace sorvik {

bool StallWatch::stalled(Clock::time_point now, std::int64_t received, std::int64_t bytes) {
  if (m_stalled) return true;
  const Clock::time_point windowStart = now - m_window;
  // Until a whole window has passed since the start, nothing is judged.
  if (m_samples.front().at <= windowStart) {
    // The latest sample at or before the window's start stays first: what
    // arrived since it is at least what the window brought.
    while (m_samples.size() > 1 && m_samples[1].at <= windowStart) m_samples.pop_front();
    m_stalled = received - m_samples.front().received < bytes;
  }
  // One sample per tenth of a window at most: a bounded memory, and a
  // window read at most a tenth too long, in the transfer's favour.
  if (now - m_samples.back().at >= m_window / 10) m_samples.push_back({now, received});
  return m_stalled;
}

std::int64_t RateShare::share() const {
  return std::max<std::int64_t>(1, m_rate / std::max(1, m_running.load()));
}

TransferPace::TransferPace(std::chrono::milliseconds stallWindow, std::int64_t stallBytes,
                           std::shared_ptr<RateShare> rate)
    : m_watch(StallWatch::Clock::now(), stallWindow),
      m_window(stallWindow),
      m_stallBytes(stallBytes),
      m_rate(std::move(rate)) {
  if (m_rate) m_rate->join();
}

TransferPace::~TransferPace() {
  if (m_rate) m_rate->leave();
}

namespace {

// At most this much of the share may be taken at once after a pause: a
// tenth of a second's worth, so that the bound holds over short windows too.
constexpr double kBurstSeconds = 0.1;

}  // namespace

CURLcode TransferPace::attach(CURL* curl, Write write, void* writeData) {
  CURLcode code = curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferPace::onProgress);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(this));
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  if (code != CURLE_OK || !m_rate) return code;
  m_write = write;
  m_writeData = writeData;
  code = curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TransferPace::onWrite);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(this));
  // Pieces of about a sixty-fourth of a second of the whole rate: each piece
  // is taken whole, and may put the transfer that far ahead of its share.
  const long buffer = static_cast<long>(std::clamp<std::int64_t>(m_rate->rate() / 64, 1024, 256 * 1024));
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, buffer);
  return code;
}

void TransferPace::refill(Clock::time_point now) {
  const double share = static_cast<double>(m_rate->share());
  m_allowance += share * std::chrono::duration<double>(now - m_refilled).count();
  m_allowance = std::min(m_allowance, share * kBurstSeconds);
  m_refilled = now;
}

std::size_t TransferPace::onWrite(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto& self = *static_cast<TransferPace*>(userdata);
  self.refill(Clock::now());
  if (self.m_allowance < 0) {
    self.m_held = true;
    return CURL_WRITEFUNC_PAUSE;  // the same bytes come again once resumed
  }
  const std::size_t taken = self.m_write(data, size, count, self.m_writeData);
  self.m_allowance -= static_cast<double>(taken);
  return taken;
}

std::optional<std::chrono::milliseconds> TransferPace::follow(CURL* curl) {
  if (!m_rate || !m_held) return std::nullopt;
  refill(Clock::now());
  if (m_allowance >= 0) {
    m_held = false;
    // May hand the kept bytes to onWrite at once, which may hold it again.
    curl_easy_pause(curl, CURLPAUSE_CONT);
    if (!m_held) return std::nullopt;
  }
  const double seconds = -m_allowance / static_cast<double>(m_rate->share());
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000) + 1);
}

// With a rate, a share that cannot bring kStallBytes in a window must not
// make the transfer stall: then half of what the share allows is enough.
std::int64_t TransferPace::leastBytes() const {
  if (!m_rate) return m_stallBytes;
  const std::int64_t allowed = m_rate->share() * m_window.count() / 1000;
  return std::min(m_stallBytes, allowed / 2);
}

int TransferPace::onProgress(void* data, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto& self = *static_cast<TransferPace*>(data);
  // libcurl counts each response of a redirect from 0.
  self.m_received += now >= self.m_lastNow ? now - self.m_lastNow : now;
  self.m_lastNow = now;
  self.m_stalled = self.m_watch.stalled(StallWatch::Clock::now(), self.m_received, self.leastBytes());
  return self.m_stalled ? 1 : 0;
}

}  // namespace sorvik
