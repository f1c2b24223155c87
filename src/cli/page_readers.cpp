#include "cli/page_readers.h"

namespace sorvik::cli {

PageReaders::PageReaders(const std::vector<std::string>& pages, std::u16string charset,
                         std::function<FetchOptions(std::size_t)> optionsFor, int threads, Done done)
    : m_pages(pages),
      m_charset(std::move(charset)),
      m_optionsFor(std::move(optionsFor)),
      m_done(std::move(done)) {
  try {
    for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
  } catch (...) {
    // No thread for another reader: those begun end now, and the run is told.
    stop();
    for (std::thread& thread : m_threads) thread.join();
    throw;
  }
}

PageReaders::~PageReaders() {
  // No thread is added now: readAgain() comes from this thread.
  for (std::thread& thread : m_threads) thread.join();
}

void PageReaders::work() {
  for (std::size_t index = m_next++; index < m_pages.size(); index = m_next++)
    if (!readOne(index, false)) return;
}

// false when the readers were stopped.
bool PageReaders::readOne(std::size_t index, bool again) {
  FetchCancel cancel;
  {
    std::lock_guard lock(m_readingMutex);
    if (m_stopped) return false;
    m_reading.push_back({{index, std::chrono::steady_clock::now()}, &cancel});
  }
  PlayPage page = readPlayPage(m_pages[index], m_charset, m_optionsFor(index), &cancel);
  {
    std::lock_guard lock(m_readingMutex);
    std::erase_if(m_reading, [&cancel](const InFlight& read) { return read.cancel == &cancel; });
    if (m_stopped) return false;
  }
  m_done(index, std::move(page), again);
  return true;
}

void PageReaders::readAgain(std::size_t index) {
  std::lock_guard lock(m_readingMutex);
  if (m_stopped) return;
  m_threads.emplace_back([this, index] { readOne(index, true); });
}

void PageReaders::stop() {
  std::lock_guard lock(m_readingMutex);
  m_stopped = true;
  for (const InFlight& read : m_reading) read.cancel->cancel();
}

std::vector<PageReaders::Reading> PageReaders::reading() const {
  std::lock_guard lock(m_readingMutex);
  std::vector<Reading> readings;
  for (const InFlight& read : m_reading) readings.push_back(read.reading);
  return readings;
}

}  // namespace sorvik::cli
