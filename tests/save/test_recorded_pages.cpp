// The play pages a folder's files were saved from, read from their referrer
// attributes, as a song list tells the songs saved already.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>

#include "save/file_origin.h"
#include "save/recorded_pages.h"

namespace {

namespace fs = std::filesystem;
using sorvik::isRecordedReferrer;
using sorvik::recordedReferrers;

const std::string kPage = "http://www.sorvik.test/play/id_1.html";

void record(const fs::path& path, const std::string& referrer) {
  EXPECT_EQ(::setxattr(path.c_str(), sorvik::kReferrerAttribute, referrer.data(), referrer.size(), 0), 0)
      << path;
}

class RecordedPages : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sorvik-recorded-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
  }
  void TearDown() override { fs::remove_all(m_folder); }

  // A file named `name` with `referrer` recorded on it (none when empty).
  fs::path file(const std::string& name, const std::string& referrer) const {
    const fs::path path = m_folder / name;
    std::ofstream(path) << "x";
    if (!referrer.empty()) record(path, referrer);
    return path;
  }

  fs::path m_folder;
};

TEST_F(RecordedPages, ReadsTheReferrersOfSavedFilesOnly) {
  file("saved.mp4", kPage);
  file("other.m4a", "http://www.sorvik.test/play/id_2.html");
  file("none.mp4", "");
  file("writing.mp4.part", "http://www.sorvik.test/play/id_3.html");  // not saved yet
  fs::create_directory(m_folder / "folder");
  record(m_folder / "folder", "http://www.sorvik.test/play/id_4.html");
  fs::create_directory(m_folder / "inside");
  file("inside/deeper.mp4", "http://www.sorvik.test/play/id_5.html");  // not this folder's own
  fs::create_symlink(m_folder / "saved.mp4", m_folder / "link.mp4");

  EXPECT_EQ(recordedReferrers(m_folder.string()),
            (std::unordered_set<std::string>{kPage, "http://www.sorvik.test/play/id_2.html"}));
}

TEST_F(RecordedPages, AFolderThatCannotBeReadHasNone) {
  EXPECT_TRUE(recordedReferrers((m_folder / "missing").string()).empty());
}

TEST_F(RecordedPages, ACancelEndsTheLook) {
  file("saved.mp4", kPage);
  EXPECT_TRUE(recordedReferrers(m_folder.string(), [] { return true; }).empty());
}

// A recorded address and the page's address name one page however each is
// written, as libcurl requests it; what a record never keeps (a password)
// makes no other page.
TEST_F(RecordedPages, PagesAreComparedAsRecordedAndRequested) {
  struct Case {
    const char* why;
    std::string recorded;
    std::string address;
    bool same;
  };
  const Case cases[] = {
      {"the same address", kPage, kPage, true},
      {"scheme and host in another case", kPage, "HTTP://WWW.Sorvik.test/play/id_1.html", true},
      {"the default port and a dot segment", kPage, "http://www.sorvik.test:80/play/./id_1.html", true},
      {"a fragment", kPage + "#top", kPage, true},
      {"a user and password in the page's address", kPage, "http://alice:pw@www.sorvik.test/play/id_1.html",
       true},
      {"another song", kPage, "http://www.sorvik.test/play/id_11.html", false},
      {"a query", kPage, kPage + "?x=1", false},
      {"another host", kPage, "http://other.sorvik.test/play/id_1.html", false},
  };
  for (const Case& row : cases) {
    file("song.mp4", row.recorded);
    EXPECT_EQ(isRecordedReferrer(recordedReferrers(m_folder.string()), row.address), row.same) << row.why;
  }
}

}  // namespace
