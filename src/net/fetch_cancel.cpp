#include "net/fetch_cancel.h"

#include <curl/curl.h>

namespace sorvik {

void FetchCancel::cancel() {
  std::lock_guard lock(m_lock);
  m_cancelled.store(true, std::memory_order_release);
  // Ends a curl_multi_poll that is waiting now, or makes the next one return
  // at once.
  if (m_multi != nullptr) curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

bool FetchCancel::attach(void* multi) {
  std::lock_guard lock(m_lock);
  if (cancelled()) return false;
  m_multi = multi;
  return true;
}

void FetchCancel::detach() {
  std::lock_guard lock(m_lock);
  m_multi = nullptr;
}

}  // namespace sorvik
