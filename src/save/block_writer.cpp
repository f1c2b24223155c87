/*
 * Gathers bytes into blocks and writes each at its own file offset, to keep the number of writes
 * low. start() sets the descriptor, offset and block size, append() fills the block and flushes it
 * whenever it is full, and a last partial block reaches the file only through flush().
 */
#include "save/block_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sorvik {

SystemResult<void> writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError::last();
    // Without this, a write that takes nothing would repeat forever.
    if (n == 0) return SystemError{ENOSPC};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Bytes still held from before are dropped; `room` contributes only its capacity.
void BlockWriter::start(int fd, off_t offset, std::int64_t expected, std::vector<char> room) {
  m_started = true;
  m_fd = fd;
  m_fileEnd = offset;
  m_blockSize = expected > 0 ? static_cast<std::size_t>(std::min<std::int64_t>(expected, kLargestBlock))
                             : kLargestBlock;
  m_block = std::move(room);
  m_block.clear();
}

std::vector<char> BlockWriter::takeRoom() {
  m_block.clear();
  return std::move(m_block);
}

SystemResult<void> BlockWriter::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (m_block.size() == m_blockSize) {  // not written yet: no file, or a write failed
      if (m_fd < 0) return SystemError{ENOBUFS};
      if (auto flushed = flush(); !flushed) return flushed;
    }
    // With a block size of 8 and 6 bytes held, 5 new bytes split: 2 complete the block and 3 begin
    // the next.
    const std::size_t take = std::min(bytes.size(), m_blockSize - m_block.size());
    // Room by doublings up to the block: a body of unknown length that
    // stays small keeps a small buffer.
    if (m_block.size() + take > m_block.capacity())
      m_block.reserve(std::min(m_blockSize, std::max(2 * m_block.capacity(), m_block.size() + take)));
    m_block.insert(m_block.end(), bytes.data(), bytes.data() + take);
    bytes.remove_prefix(take);
    if (m_block.size() == m_blockSize && m_fd >= 0) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
  }
  return {};
}

SystemResult<void> BlockWriter::flush() {
  if (m_fd < 0 && !m_block.empty()) return SystemError{EBADF};
  std::size_t done = 0;
  while (done < m_block.size()) {
    const ssize_t n = ::pwrite(m_fd, m_block.data() + done, m_block.size() - done, m_fileEnd);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // A write that takes nothing is a full disk, as writeAll reads it.
      const SystemError failure = n < 0 ? SystemError::last() : SystemError{ENOSPC};
      // Drops just what was written, in step with m_fileEnd, so a later flush resumes correctly:
      // if 4 of 10 bytes went out at offset 100, 6 remain for offset 104.
      m_block.erase(m_block.begin(), m_block.begin() + static_cast<std::ptrdiff_t>(done));
      return failure;
    }
    done += static_cast<std::size_t>(n);
    m_fileEnd += n;
  }
  m_block.clear();
  return {};
}

}  // namespace sorvik
