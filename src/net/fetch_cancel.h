// Abandoning a fetch from another thread.
#pragma once

#include <atomic>
#include <mutex>

namespace sorvik {

// Shared between the thread that runs a fetch and the one that may cancel it
// (the window, when the user presses Esc or closes it). A fetch given a
// cancelled FetchCancel ends with FetchFailure::Cancelled as soon as its
// thread wakes, in every phase: the wait for the network is woken up rather
// than left to run out, and a name lookup still running is left behind on
// libcurl's resolver thread (CURLOPT_QUICK_EXIT) rather than waited for.
class FetchCancel {
 public:
  FetchCancel() = default;
  FetchCancel(const FetchCancel&) = delete;
  FetchCancel& operator=(const FetchCancel&) = delete;

  // Any thread, any number of times; irreversible.
  void cancel();
  bool cancelled() const { return m_cancelled.load(std::memory_order_acquire); }

  // For the fetch: while a transfer waits on `multi` (a libcurl multi handle),
  // cancel() wakes it. attach() is false, and nothing is attached, when the
  // fetch was cancelled already.
  bool attach(void* multi);
  void detach();

 private:
  std::atomic<bool> m_cancelled{false};
  std::mutex m_lock;        // guards m_multi against a cancel() during detach()
  void* m_multi = nullptr;  // CURLM*
};

}  // namespace sorvik
