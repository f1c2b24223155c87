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
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sorvik::cli {

class BlockWriter {
 public:
  static constexpr std::size_t kLargestBlock = 256 * 1024;

  // Writes to `fd` from byte `offset` on. `expected` is the body's announced
  // length, -1 when the server did not say.
  void start(int fd, off_t offset, std::int64_t expected);
  bool started() const { return m_fd >= 0; }

  // Gathers `bytes`, writing each block that fills. false (errno set) when a
  // write failed; the bytes not written stay gathered.
  bool append(std::string_view bytes);
  // Writes what is gathered. false (errno set) when a write failed.
  bool flush();

  // Where the file ends: the bytes written, not those gathered.
  off_t fileEnd() const { return m_fileEnd; }

 private:
  int m_fd = -1;
  off_t m_fileEnd = 0;
  std::size_t m_blockSize = kLargestBlock;
  std::vector<char> m_block;
};

}  // namespace sorvik::cli
