// A download's body on its way to the file. libcurl hands the body over in
// pieces of at most 16 KiB; written as they come, a large file costs a system
// call per piece. The pieces are gathered into a block and written at once: a
// small file in one write, a large one in writes of kLargestBlock. The block
// is sized to the transfer and grows with what arrives, so that a small file
// never holds a large buffer.
//
// kLargestBlock stays within a core's cache: measured on a 1 GiB file over
// loopback, 128 KiB and 256 KiB blocks wrote at the machine's limit, 512 KiB
// blocks took 1.9 times as long and 1 MiB blocks 1.7 times, most of it in
// the kernel's copy of the block into the page cache.
//
// A body may also be gathered without a file, to be written whole at the end
// (see DownloadBatch): its block then waits, full or not, until a file is
// given. The room for the block can be handed on from one body to the next,
// so that a batch of files does not ask the allocator for it each time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "save/system_result.h"

namespace sorvik {

// Writes all of `bytes` to `fd` at its offset, again after EINTR and short
// writes; a write that takes nothing fails with ENOSPC.
SystemResult<void> writeAll(int fd, std::string_view bytes);

class BlockWriter {
 public:
  static constexpr std::size_t kLargestBlock = 256 * 1024;

  // Writes to `fd` from byte `offset` on; with `fd` -1, gathers without a
  // file until setFile(). `expected` is the body's announced length, -1 when
  // the server did not say. `room` is memory to gather in, from takeRoom().
  void start(int fd, off_t offset, std::int64_t expected, std::vector<char> room = {});
  bool started() const { return m_started; }
  // The file to write to from now on, for a body begun without one.
  void setFile(int fd) { m_fd = fd; }

  // Gathers `bytes`, writing each block that fills. Fails with the write's
  // errno, or with ENOBUFS when there is no file and the block is full; the
  // bytes not written stay gathered.
  SystemResult<void> append(std::string_view bytes);
  // Writes what is gathered. Fails with the write's errno, or with EBADF
  // when there is something to write and no file.
  SystemResult<void> flush();
  // Whether `bytes` more fit in the block without writing it.
  bool fits(std::size_t bytes) const { return m_block.size() + bytes <= m_blockSize; }
  // What is gathered and not written.
  std::string_view gathered() const { return {m_block.data(), m_block.size()}; }
  // The memory gathered in, emptied, for the next body; this one is done.
  std::vector<char> takeRoom();

  // Where the file ends: the bytes written, not those gathered.
  off_t fileEnd() const { return m_fileEnd; }

 private:
  bool m_started = false;
  int m_fd = -1;
  off_t m_fileEnd = 0;
  std::size_t m_blockSize = kLargestBlock;
  std::vector<char> m_block;
};

}  // namespace sorvik
