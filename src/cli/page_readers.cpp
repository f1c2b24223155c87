#include "cli/page_readers.h"

#include <algorithm>
#include <system_error>

namespace sorvik::cli {

PageReaders::PageReaders(std::u16string charset, std::function<FetchOptions(std::size_t)> optionsFor,
                         int threads, Done done, ListRead listRead)
    : m_charset(std::move(charset)),
      m_optionsFor(std::move(optionsFor)),
      m_done(std::move(done)),
      m_listRead(std::move(listRead)),
      m_maxThreads(static_cast<std::size_t>(std::max(threads, 1))) {}

PageReaders::~PageReaders() {
  {
    std::lock_guard lock(m_readingMutex);
    m_closing = true;
  }
  m_jobAdded.notify_all();
  // No thread is added now: add() and readAgain() come from this thread.
  for (std::thread& thread : m_threads) thread.join();
}

void PageReaders::add(std::size_t index, std::string address) {
  {
    std::lock_guard lock(m_readingMutex);
    if (m_stopped) return;
    m_jobs.push_back({index, std::move(address)});
    // A thread for each page waiting, up to the bound: a run of one page
    // starts one thread, and a list's songs, as they come, the others.
    if (m_workers < m_maxThreads && m_jobs.size() > m_idle) {
      try {
        m_threads.emplace_back([this] { work(); });
        ++m_workers;
        ++m_idle;  // until it takes its first job
      } catch (const std::system_error&) {
        if (m_workers == 0) throw;  // no reader at all: the run cannot go on
      }
    }
  }
  m_jobAdded.notify_one();
}

void PageReaders::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_readingMutex);
      m_jobAdded.wait(lock, [this] { return m_stopped || m_closing || !m_jobs.empty(); });
      if (m_stopped || m_closing) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
      --m_idle;
    }
    const bool goOn = readOne(job);
    {
      std::lock_guard lock(m_readingMutex);
      ++m_idle;
    }
    if (!goOn) return;
  }
}

// false when the readers were stopped.
bool PageReaders::readOne(const Job& job) {
  FetchCancel cancel;
  {
    std::lock_guard lock(m_readingMutex);
    if (m_stopped) return false;
    m_reading.push_back({{job.address, std::chrono::steady_clock::now()}, &cancel});
  }
  PlayPage page = readPlayPage(job.address, m_charset, m_optionsFor(job.index), &cancel);
  const bool list = page.list.has_value() && !job.again;
  if (list) readList(job, std::move(page), cancel);
  {
    std::lock_guard lock(m_readingMutex);
    std::erase_if(m_reading, [&cancel](const InFlight& read) { return read.cancel == &cancel; });
    if (m_stopped) return false;
  }
  if (!list) m_done(job.index, std::move(page), job.address, job.again);
  return true;
}

// The list's pages one after another on this thread, each handed over as it
// comes; the page being read is the one shown as read now.
void PageReaders::readList(const Job& job, PlayPage page, FetchCancel& cancel) {
  readListPages(job.address, std::move(*page.list), m_charset, m_optionsFor(job.index), &cancel,
                [&](ListPart part) {
                  {
                    std::lock_guard lock(m_readingMutex);
                    if (m_stopped) return;
                    for (InFlight& read : m_reading)
                      if (read.cancel == &cancel && !part.next.empty())
                        read.reading = {part.next, std::chrono::steady_clock::now()};
                  }
                  m_listRead(job.index, std::move(part));
                });
}

void PageReaders::readAgain(std::size_t index, std::string address) {
  std::lock_guard lock(m_readingMutex);
  if (m_stopped) return;
  m_threads.emplace_back([this, job = Job{index, std::move(address), true}] { readOne(job); });
}

void PageReaders::stop() {
  {
    std::lock_guard lock(m_readingMutex);
    m_stopped = true;
    for (const InFlight& read : m_reading) read.cancel->cancel();
  }
  m_jobAdded.notify_all();
}

std::vector<PageReaders::Reading> PageReaders::reading() const {
  std::lock_guard lock(m_readingMutex);
  std::vector<Reading> readings;
  for (const InFlight& read : m_reading) readings.push_back(read.reading);
  return readings;
}

}  // namespace sorvik::cli
