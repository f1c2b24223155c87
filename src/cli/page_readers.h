// Reads the play pages of a run on a few threads of their own, so that
// parsing goes ahead of the downloads. Each page read is handed to the
// caller's callback, on the reading thread, in the order they finish; a page
// that turns out a list is read through on its thread (list_pages.h), each
// of its pages handed to the list callback as it comes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/list_pages.h"
#include "cli/play_page.h"
#include "net/fetch_cancel.h"

namespace sorvik::cli {

class PageReaders {
 public:
  // With the page's address, and whether it was read again (readAgain).
  using Done = std::function<void(std::size_t index, PlayPage page, const std::string& address, bool again)>;
  using ListRead = std::function<void(std::size_t index, ListPart part)>;

  // Reads the pages add() gives on at most `threads` threads, started as
  // pages come. `options` for the page at index i comes from
  // `optionsFor(i)`, called on a reading thread.
  PageReaders(std::u16string charset, std::function<FetchOptions(std::size_t)> optionsFor, int threads,
              Done done, ListRead listRead);
  // Waits for the threads: those reading end with their page (at once after
  // stop()); the pages not yet begun are not read.
  ~PageReaders();
  PageReaders(const PageReaders&) = delete;
  PageReaders& operator=(const PageReaders&) = delete;

  // Page `index` at `address` is read after those added before it. Starts a
  // thread when fewer run than pages wait; throws std::system_error when
  // none can be started and none runs. Called from the thread that owns the
  // readers.
  void add(std::size_t index, std::string address);

  struct Reading {
    std::string address;  // the page read now: a list's page as the list goes on
    std::chrono::steady_clock::time_point since;
  };
  // The pages being read now, and since when. Thread-safe.
  std::vector<Reading> reading() const;

  // Reads page `index` once more, on a thread of its own, and hands it to
  // the callback as the first read was; nothing after stop(). Called from
  // the thread that owns the readers.
  void readAgain(std::size_t index, std::string address);

  // Ends every page read within moments, in any phase (FetchCancel), and
  // starts no other; the pages cut short are not handed to the callback.
  // Thread-safe.
  void stop();

 private:
  struct Job {
    std::size_t index;
    std::string address;
    bool again = false;  // readAgain's: a list is not walked, the page is handed over as it is
  };
  void work();
  bool readOne(const Job& job);
  void readList(const Job& job, PlayPage page, FetchCancel& cancel);

  std::u16string m_charset;
  std::function<FetchOptions(std::size_t)> m_optionsFor;
  Done m_done;
  ListRead m_listRead;
  const std::size_t m_maxThreads;
  // Guarded by m_readingMutex, as the rest below.
  std::size_t m_workers = 0;  // of m_threads, those that take jobs
  std::size_t m_idle = 0;     // of those, the ones not reading a page
  bool m_stopped = false;
  bool m_closing = false;
  std::deque<Job> m_jobs;
  struct InFlight {
    Reading reading;
    FetchCancel* cancel;  // ends this read; lives as long as the read
  };
  std::vector<InFlight> m_reading;
  mutable std::mutex m_readingMutex;
  std::condition_variable m_jobAdded;
  std::vector<std::thread> m_threads;  // added to under m_readingMutex
};

}  // namespace sorvik::cli
