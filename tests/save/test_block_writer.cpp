// The gathering of a download's body into large writes: every byte lands at
// its place, in writes of the block's size, and a failed write loses nothing
// that the file is said to hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "save/block_writer.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kBlock = BlockWriter::kLargestBlock;
constexpr std::size_t kPiece = 16 * 1024;  // what libcurl hands over at most

class BlockWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = fs::path(::testing::TempDir()) / ("block-writer-" + std::to_string(::getpid()));
    fs::remove(m_path);
  }
  void TearDown() override { fs::remove(m_path); }

  std::string fileBytes() const {
    std::ifstream in(m_path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  fs::path m_path;
};

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

TEST_F(BlockWriterTest, WritesWholeBlocksAndEveryByteInPlace) {
  struct Row {
    const char* what;
    std::int64_t expected;  // announced length, -1 unknown
    std::size_t body;
    std::size_t piece;
    off_t offset;       // resuming a ".part" this long
    std::size_t block;  // the size of every write but the last
  };
  const Row rows[] = {
      {"a small file in one write", 1000, 1000, 300, 0, 1000},
      {"a file of 200 KiB in one write", 200 * 1024, 200 * 1024, kPiece, 0, 200 * 1024},
      {"a large file in the largest blocks", 3 * kBlock + 5, 3 * kBlock + 5, kPiece, 0, kBlock},
      {"unknown length", -1, 2 * kBlock + 100, kPiece, 0, kBlock},
      {"unknown length that stays small", -1, 5000, 1000, 0, kBlock},
      {"pieces that straddle the blocks", 2 * kBlock, 2 * kBlock, 100'000, 0, kBlock},
      {"resuming after 1000 bytes", 2 * kBlock, 2 * kBlock, kPiece, 1000, kBlock},
  };
  for (const Row& row : rows) {
    fs::remove(m_path);
    const std::string before = pattern(static_cast<std::size_t>(row.offset));
    std::ofstream(m_path, std::ios::binary) << before;
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string body = pattern(row.body);
    BlockWriter writer;
    writer.start(fd, row.offset, row.expected);
    for (std::size_t at = 0; at < body.size(); at += row.piece) {
      ASSERT_TRUE(writer.append(std::string_view(body).substr(at, row.piece))) << row.what;
      const std::size_t arrived = std::min(at + row.piece, body.size());
      const auto inFile = static_cast<std::size_t>(writer.fileEnd() - row.offset);
      EXPECT_EQ(static_cast<off_t>(fs::file_size(m_path)), writer.fileEnd()) << row.what;
      // Whole blocks reach the file as soon as they are whole, and no sooner.
      EXPECT_EQ(inFile, arrived / row.block * row.block) << row.what << " at " << arrived;
    }
    ASSERT_TRUE(writer.flush()) << row.what;
    ::close(fd);
    EXPECT_EQ(writer.fileEnd(), row.offset + static_cast<off_t>(body.size())) << row.what;
    EXPECT_TRUE(fileBytes() == before + body) << row.what;
  }
}

TEST_F(BlockWriterTest, AFailedWriteKeepsTheFileEndTrue) {
  std::ofstream(m_path) << "";
  const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);  // every write fails
  ASSERT_GE(fd, 0);
  BlockWriter writer;
  writer.start(fd, 0, 4 * kBlock);
  const std::string piece = pattern(kPiece);
  bool failed = false;
  int error = 0;
  for (std::size_t at = 0; at < 2 * kBlock && !failed; at += kPiece) {
    const SystemResult<void> appended = writer.append(piece);
    failed = !appended;
    error = appended.error();
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(error, EBADF);
  EXPECT_EQ(writer.fileEnd(), 0);
  const SystemResult<void> flushed = writer.flush();
  EXPECT_FALSE(flushed);
  EXPECT_EQ(flushed.error(), EBADF);
  ::close(fd);
  EXPECT_EQ(fs::file_size(m_path), 0u);
}

// The one write-everything loop: all bytes land, and a failure says why in
// its result.
TEST_F(BlockWriterTest, WriteAllWritesEveryByteOrSaysWhy) {
  struct Row {
    const char* what;
    const char* path;  // empty: the test's file
    int flags;
    int error;  // 0: written
  };
  const Row rows[] = {
      {"a file takes every byte", "", O_WRONLY | O_CREAT | O_TRUNC, 0},
      {"a descriptor not open for writing", "", O_RDONLY | O_CREAT, EBADF},
      {"a full disk", "/dev/full", O_WRONLY, ENOSPC},
  };
  const std::string body = pattern(3 * kBlock + 7);
  for (const Row& row : rows) {
    const fs::path path = *row.path ? fs::path(row.path) : m_path;
    const int fd = ::open(path.c_str(), row.flags | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << row.what;
    const SystemResult<void> written = writeAll(fd, body);
    ::close(fd);
    EXPECT_EQ(static_cast<bool>(written), row.error == 0) << row.what;
    EXPECT_EQ(written.error(), row.error) << row.what;
    EXPECT_TRUE(row.error != 0 || fileBytes() == body) << row.what;
  }
}

}  // namespace
}  // namespace sorvik
