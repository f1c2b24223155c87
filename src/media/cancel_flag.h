// A cancel that a wait on descriptors wakes for: the programs' waits for the
// audio helper poll() its descriptor beside the helper's socket, so that a
// cancel (Ctrl-C, "取消", a closed window) ends the wait at once rather than
// at the next look. No FFmpeg, no Qt.
#pragma once

#include <atomic>

namespace sorvik::media {

class CancelFlag {
 public:
  // Without an eventfd (the process is out of descriptors) there is no
  // descriptor: the waits then look at the flag now and then.
  CancelFlag();
  ~CancelFlag();
  CancelFlag(const CancelFlag&) = delete;
  CancelFlag& operator=(const CancelFlag&) = delete;

  // Any thread, any number of times.
  void set();
  // Unsets it for the next piece of work: only while nothing waits on it.
  void clear();
  bool isSet() const { return m_set.load(std::memory_order_acquire); }
  // Readable once set; -1 when there is none.
  int fd() const { return m_fd; }

 private:
  std::atomic<bool> m_set{false};
  int m_fd = -1;  // an eventfd
};

}  // namespace sorvik::media
