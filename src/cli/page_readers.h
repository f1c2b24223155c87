// Reads the play pages of a run on a few threads of their own, so that
// parsing goes ahead of the downloads. Each page read is handed to the
// caller's callback, on the reading thread, in the order they finish, and
// said whether it was read again (readAgain) or for the first time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/play_page.h"
#include "net/fetch_cancel.h"

namespace sorvik::cli {

class PageReaders {
 public:
  using Done = std::function<void(std::size_t index, PlayPage page, bool again)>;

  // Starts `threads` threads that take the pages in order. `options` for the
  // page at index i comes from `optionsFor(i)`, called on a reading thread.
  PageReaders(const std::vector<std::string>& pages, std::u16string charset,
              std::function<FetchOptions(std::size_t)> optionsFor, int threads, Done done);
  // Waits for the threads, which end when every page has been read, or at
  // once after stop().
  ~PageReaders();
  PageReaders(const PageReaders&) = delete;
  PageReaders& operator=(const PageReaders&) = delete;

  struct Reading {
    std::size_t index;
    std::chrono::steady_clock::time_point since;
  };
  // The pages being read now, and since when. Thread-safe.
  std::vector<Reading> reading() const;

  // Reads page `index` once more, on a thread of its own, and hands it to
  // the callback as the first read was; nothing after stop(). Called from
  // the thread that owns the readers.
  void readAgain(std::size_t index);

  // Ends every page read within moments, in any phase (FetchCancel), and
  // starts no other; the pages cut short are not handed to the callback.
  // Thread-safe.
  void stop();

 private:
  void work();
  bool readOne(std::size_t index, bool again);

  const std::vector<std::string>& m_pages;
  std::u16string m_charset;
  std::function<FetchOptions(std::size_t)> m_optionsFor;
  Done m_done;
  std::atomic<std::size_t> m_next{0};
  bool m_stopped = false;  // guarded by m_readingMutex
  mutable std::mutex m_readingMutex;
  struct InFlight {
    Reading reading;
    FetchCancel* cancel;  // ends this read; lives as long as the read
  };
  std::vector<InFlight> m_reading;
  std::vector<std::thread> m_threads;  // added to under m_readingMutex
};

}  // namespace sorvik::cli
