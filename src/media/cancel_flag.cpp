/*
 * Pairs an atomic flag with an eventfd counter, so that one cancel serves both a loop that polls
 * the flag and a wait in poll().
 */
#include "media/cancel_flag.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace sorvik::media {

CancelFlag::CancelFlag() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelFlag::~CancelFlag() {
  if (m_fd >= 0) ::close(m_fd);
}

void CancelFlag::set() {
  m_set.store(true, std::memory_order_release);
  if (m_fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(m_fd, &one, sizeof one);
}

void CancelFlag::clear() {
  m_set.store(false, std::memory_order_release);
  if (m_fd < 0) return;
  std::uint64_t count = 0;
  // One read takes the whole count back to zero, however many set() calls came before.
  [[maybe_unused]] const ssize_t ignored = ::read(m_fd, &count, sizeof count);
}

}  // namespace sorvik::media
