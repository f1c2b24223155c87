// The download archive's file: which lines are entries, what a page's entry
// is, the lines it keeps as they are, the line end it mends, and the files it
// refuses.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "extract/archive_entry.h"
#include "save/download_archive.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;

TEST(DownloadArchive, OnlyLinesOfTheTwoFormsAreEntries) {
  struct Row {
    std::string line;
    std::optional<std::string> entry;
  };
  const Row rows[] = {
      {"sorvik 1142340998430352635", "sorvik 1142340998430352635"},
      {"sorvik 12\r", "sorvik 12"},  // a Windows line end
      {"url http://a.test/song.html?x=1", "url http://a.test/song.html?x=1"},
      {"sorvik ", std::nullopt},
      {"sorvik 12a", std::nullopt},
      {"sorvik  12", std::nullopt},
      {"SORVIK 12", std::nullopt},
      {" sorvik 12", std::nullopt},
      {"url ", std::nullopt},
      {"url http://a.test/a b", std::nullopt},
      {std::string("url http://a.test/\x01", 19), std::nullopt},
      {"# sorvik 12", std::nullopt},
      {"sorvik " + std::string(kMaxArchiveLineBytes, '1'), std::nullopt},
  };
  for (const Row& row : rows) {
    const std::optional<std::string_view> entry = archiveEntryOf(row.line);
    EXPECT_EQ(entry ? std::optional<std::string>(*entry) : std::nullopt, row.entry) << row.line.substr(0, 40);
  }
}

TEST(DownloadArchive, APagesEntryIsItsIdOrItsAddressWithoutSecrets) {
  struct Row {
    const char* address;
    std::optional<std::string> entry;
  };
  const Row rows[] = {
      {"http://www.sorvik.com/play/id_1142340998430352635.html", "sorvik 1142340998430352635"},
      {"https://M.Sorvik.com/play/id_77.html?from=list#top", "sorvik 77"},  // another host, a query
      {"HTTP://someone:secret@Example.TEST:80/a/../song.html#top", "url http://example.test/song.html"},
      {"http://example.test:8080/list?page=2", "url http://example.test:8080/list?page=2"},
      {"not an address", std::nullopt},
      {"http://example.test/with space.html", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(archiveEntry(row.address), row.entry) << row.address;
}

class ArchiveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::path(::testing::TempDir()) /
            ("archive-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_path = (m_dir / "done.txt").string();
  }
  void TearDown() override { fs::remove_all(m_dir); }

  void write(const std::string& text) const { std::ofstream(m_path, std::ios::binary) << text; }
  std::string text() const {
    std::ifstream in(m_path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

  fs::path m_dir;
  std::string m_path;
};

// Lines of another form stay as they were; a last line without its end gets
// one before the next line; an entry is written once.
TEST_F(ArchiveFile, KeepsWhatItDoesNotReadAndAppendsWholeLines) {
  const char binary[] = "\0\xff\xfe\n";
  const std::string before = "# 手写的说明\nsorvik 1\r\n\nsorvik x\n" +
                             std::string(binary, sizeof binary - 1) + "url http://a.test/b";
  write(before);
  ArchiveOpening opened = DownloadArchive::open(m_path, DownloadArchive::Use::ReadAndAdd);
  ASSERT_EQ(opened.status, ArchiveOpening::Status::Opened);
  DownloadArchive& archive = *opened.archive;
  EXPECT_TRUE(archive.holds("sorvik 1"));
  EXPECT_TRUE(archive.holds("url http://a.test/b"));
  EXPECT_EQ(archive.entries(), 2u);
  EXPECT_EQ(archive.ignoredLines(), 3u);

  ASSERT_TRUE(archive.add("sorvik 2"));
  ASSERT_TRUE(archive.add("sorvik 2"));
  ASSERT_TRUE(archive.add("sorvik 1"));  // read already
  ASSERT_TRUE(archive.add("url http://a.test/c"));
  EXPECT_EQ(text(), before + "\nsorvik 2\nurl http://a.test/c\n");
}

// A line that does not fit (here past the size a process may write, as on
// a full disk) fails; what went in of it stays a line of its own, which
// the next line does not run on from.
TEST_F(ArchiveFile, ALineThatDoesNotFitFailsAndTheNextOneIsWhole) {
  write("sorvik 1\n");
  ArchiveOpening opened = DownloadArchive::open(m_path, DownloadArchive::Use::ReadAndAdd);
  ASSERT_EQ(opened.status, ArchiveOpening::Status::Opened);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  rlimit small = before;
  small.rlim_cur = 12;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const SystemResult<void> failed = opened.archive->add("sorvik 22");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), EFBIG);
  EXPECT_FALSE(opened.archive->holds("sorvik 22"));
  ASSERT_TRUE(opened.archive->add("sorvik 33"));
  EXPECT_EQ(text(), "sorvik 1\nsor\nsorvik 33\n");
}

TEST_F(ArchiveFile, AMissingArchiveIsMadeByItsFirstLineOnly) {
  ArchiveOpening opened = DownloadArchive::open(m_path, DownloadArchive::Use::ReadAndAdd);
  ASSERT_EQ(opened.status, ArchiveOpening::Status::Opened);
  EXPECT_FALSE(fs::exists(m_path));
  ASSERT_TRUE(opened.archive->add("sorvik 5"));
  EXPECT_EQ(text(), "sorvik 5\n");

  // To read alone, a missing archive, even in a missing folder, holds nothing;
  // to add to, its folder must be there.
  const std::string nowhere = (m_dir / "none" / "done.txt").string();
  EXPECT_EQ(DownloadArchive::open(nowhere, DownloadArchive::Use::Read).status,
            ArchiveOpening::Status::Opened);
  const ArchiveOpening refused = DownloadArchive::open(nowhere, DownloadArchive::Use::ReadAndAdd);
  EXPECT_EQ(refused.status, ArchiveOpening::Status::Failed);
  EXPECT_EQ(refused.error, ENOENT);
}

TEST_F(ArchiveFile, FoldersFifosAndLargeFilesAreRefused) {
  using Status = ArchiveOpening::Status;
  const std::string fifo = (m_dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write("");
  fs::resize_file(m_path, kMaxArchiveBytes + 1);
  const std::string atTheBound = (m_dir / "bound.txt").string();
  std::ofstream(atTheBound).close();
  fs::resize_file(atTheBound, kMaxArchiveBytes);  // NULs: one line, not an entry
  for (const auto use : {DownloadArchive::Use::Read, DownloadArchive::Use::ReadAndAdd}) {
    EXPECT_EQ(DownloadArchive::open(m_dir.string(), use).status, Status::NotAFile);
    EXPECT_EQ(DownloadArchive::open(fifo, use).status, Status::NotAFile);
    EXPECT_EQ(DownloadArchive::open(m_path, use).status, Status::TooLarge);
    const ArchiveOpening bound = DownloadArchive::open(atTheBound, use);
    ASSERT_EQ(bound.status, Status::Opened);
    EXPECT_EQ(bound.archive->ignoredLines(), 1u);
  }
}

}  // namespace
}  // namespace sorvik
