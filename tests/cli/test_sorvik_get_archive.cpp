// The real sorvik-get with --archive, against loopback sites: the lines it
// writes, the songs it then skips before their pages are fetched (counted
// by the server), the lines of another form it keeps, --print, two runs
// appending to one archive at once, and an archive that cannot be used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sorvik_get_fixture.h"

namespace sorvik {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::filesIn;
using test::Finished;
using test::noiseBytes;
namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SorvikGetArchive : public SorvikGet {
 protected:
  void SetUp() override {
    SorvikGet::SetUp();
    m_archive = (m_scratch / "done.txt").string();
  }
  // Play page /play/id_N.html titled "songN", its media /works/N.mp3.
  void serveNumberedSong(int n) {
    const std::string number = std::to_string(n);
    serveSong(songPath(n), "song" + number, "/works/" + number + ".mp3", noiseBytes(2000 + n, n));
  }
  static std::string songPath(int n) { return "/play/id_" + std::to_string(n) + ".html"; }
  std::size_t requestsFor(int n) const {
    return m_log.seenFor(songPath(n)).size() + m_log.seenFor("/works/" + std::to_string(n) + ".mp3").size();
  }
  std::string archiveText() const { return test::slurp(m_archive); }

  std::string m_archive;
};

TEST_F(SorvikGetArchive, SongsSavedAreRecordedAndSkippedNextTime) {
  for (int n = 1; n <= 5; ++n) serveNumberedSong(n);
  serveSong("/song.html", "plain", "/works/plain.mp3", noiseBytes(1000, 9));
  m_site.server().Get("/list.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<a href=/play/id_1.html>一</a><a href=/play/id_2.html>二</a>",
                         "text/html; charset=utf-8");
  });
  m_site.start();
  const std::string list = m_site.url("/list.html");
  // A page without a play page's id, its address with a user name and
  // password, which the archive must not keep.
  const std::string plain =
      "http://someone:secret@127.0.0.1:" + std::to_string(m_site.port()) + "/song.html#top";
  ASSERT_EQ(run({"-o", out().string(), m_site.url(songPath(3))}).exitCode, 0);  // saved before

  // -c finds song 3 saved: recorded as well. The archive is made.
  ASSERT_FALSE(fs::exists(m_archive));
  const Finished first =
      run({"-c", "--archive", m_archive, "-o", out().string(), list, plain, m_site.url(songPath(3))});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.err.find("已存在："), std::string::npos) << first.err;
  const std::string recorded = archiveText();
  const std::vector<std::string> lines = linesOf(recorded);
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{"sorvik 1", "sorvik 2", "sorvik 3", "url " + m_site.url("/song.html")}));
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_TRUE(recorded.ends_with("\n"));

  // Lines of other forms, kept byte for byte and ignored; a last line
  // without its end, which a hand may leave, records song 4.
  const char binary[] = "\0\xff\xfe binary\n";
  const std::string byHand =
      "# 我的下载记录\nsorvik 12abc\nsorvik\n" + std::string(binary, sizeof binary - 1) + "sorvik 4";
  { std::ofstream(m_archive, std::ios::binary | std::ios::app) << byHand; }
  std::size_t before[6];
  for (int n = 1; n <= 5; ++n) before[n] = requestsFor(n);
  const std::size_t plainBefore = m_log.seenFor("/song.html").size();

  const Finished second = run({"--archive", m_archive, "-o", out().string(), list, plain,
                               m_site.url(songPath(3)), m_site.url(songPath(4)), m_site.url(songPath(5))});

  EXPECT_EQ(second.exitCode, 0) << second.err;
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(requestsFor(n), before[n]) << "song " << n << " was asked for";
  EXPECT_EQ(m_log.seenFor("/song.html").size(), plainBefore);
  EXPECT_EQ(requestsFor(5), before[5] + 2);  // its page and its media
  EXPECT_TRUE(fs::exists(out() / "song5.mp3"));
  EXPECT_NE(second.err.find("已记录：" + m_site.url(songPath(1)) + "（一）\n"), std::string::npos)
      << second.err;
  EXPECT_NE(second.err.find("已记录：" + plain + "\n"), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("中有 4 行不是下载记录，已忽略"), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("共 6 首歌曲：保存了 6 个文件（其中 5 个已记录）。"), std::string::npos)
      << second.err;
  EXPECT_EQ(archiveText(), recorded + byHand + "\nsorvik 5\n");
  EXPECT_EQ(archiveText().find("secret"), std::string::npos);

  // --print skips what the archive holds and writes no line; a missing
  // archive is not made.
  const std::string archived = archiveText();
  const Finished printed =
      run({"--print", "--archive", m_archive, list, m_site.url(songPath(5)), m_site.url("/play/id_77.html")});
  EXPECT_EQ(printed.exitCode, 1);  // the page that is not there
  EXPECT_EQ(printed.out, m_site.url("/play/id_77.html") + "\t\n");
  EXPECT_NE(printed.err.find("已记录：" + m_site.url(songPath(5)) + "\n"), std::string::npos) << printed.err;
  EXPECT_NE(printed.err.find("共 4 首歌曲：找到 0 个媒体地址，3 个已记录而没有读取，1 个失败。"),
            std::string::npos)
      << printed.err;
  EXPECT_EQ(archiveText(), archived);
  const std::string absent = (m_scratch / "absent.txt").string();
  EXPECT_EQ(run({"--print", "--archive", absent, m_site.url(songPath(5))}).exitCode, 0);
  EXPECT_FALSE(fs::exists(absent));
}

// Two runs at once on one archive, each with its own songs: every line
// whole, none lost. The media wait until both runs have read a page, so
// that their lines are written in the same moments.
TEST_F(SorvikGetArchive, TwoRunsAppendingAtOnceLoseNoLine) {
  constexpr int kSongs = 40;
  std::atomic<bool> firstAsked{false}, secondAsked{false};
  const auto bytes = std::make_shared<const std::string>(noiseBytes(3000, 5));
  m_site.server().Get(
      R"(/play/id_(\d+)\.html)", [&, this](const httplib::Request& request, httplib::Response& response) {
        const int n = std::stoi(request.matches[1]);
        (n < 1000 ? firstAsked : secondAsked) = true;
        response.set_content(
            test::playPageHtml("song" + std::to_string(n), m_site.url("/works/" + std::to_string(n))),
            "text/html");
      });
  m_site.server().Get(R"(/works/(\d+))", [&](const httplib::Request&, httplib::Response& response) {
    for (int waited = 0; !(firstAsked && secondAsked) && waited < 1000; ++waited)
      std::this_thread::sleep_for(10ms);
    response.set_content(*bytes, "audio/mpeg");
  });
  const StopServerFirst stopFirst{m_site};
  m_site.start();

  std::vector<std::unique_ptr<Child>> runs;
  std::set<std::string> expected;
  for (const int base : {0, 1000}) {
    const fs::path dir = m_scratch / std::to_string(base);
    fs::create_directories(dir / "out");
    std::string list;
    for (int n = base + 1; n <= base + kSongs; ++n) {
      list += m_site.url(songPath(n)) + "\n";
      expected.insert("sorvik " + std::to_string(n));
    }
    std::ofstream(dir / "list.txt") << list;
    runs.push_back(std::make_unique<Child>(
        SORVIK_GET_PROGRAM,
        std::vector<std::string>{"-j", "4", "--archive", m_archive, "-o", (dir / "out").string(), "-a",
                                 (dir / "list.txt").string()},
        dir.string()));
  }
  for (const auto& child : runs) {
    const auto finished = child->wait();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->exitCode, 0) << finished->err;
  }

  const std::string text = archiveText();
  const std::vector<std::string> lines = linesOf(text);
  EXPECT_EQ(lines.size(), 2u * kSongs);
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
  EXPECT_TRUE(text.ends_with("\n"));
}

// An archive that cannot be read, or written unless --print, is a usage
// error before anything is fetched; a FIFO is refused, not waited on.
TEST_F(SorvikGetArchive, AnArchiveThatCannotBeUsedIsAUsageError) {
  serveNumberedSong(1);
  m_site.start();
  const std::string page = m_site.url(songPath(1));
  fs::create_directories(m_scratch / "a-folder");
  const std::string fifo = (m_scratch / "a-fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = (m_scratch / "large.txt").string();
  {
    const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 17 * 1024 * 1024), 0);
    ::close(fd);
  }
  const std::string inMissing = (m_scratch / "no-such-folder" / "done.txt").string();
  struct Row {
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Row> rows{
      {{"--archive", (m_scratch / "a-folder").string(), page}, "不是普通文件"},
      {{"--archive", fifo, page}, "下载记录文件“" + fifo + "”不是普通文件"},
      {{"--print", "--archive", fifo, page}, "不是普通文件"},
      {{"--archive", large, page}, "下载记录文件“" + large + "”太大（超过 16 MiB）"},
      {{"--archive", inMissing, page}, "无法使用下载记录文件“" + inMissing + "”：文件或文件夹不存在（"},
  };
  for (const Row& row : rows) {
    const Finished finished = run(row.args);
    EXPECT_EQ(finished.exitCode, 2) << row.said;
    EXPECT_NE(finished.err.find(row.said), std::string::npos) << row.said << "\n" << finished.err;
  }
  EXPECT_TRUE(m_log.seen().empty());
  EXPECT_FALSE(fs::exists(inMissing));
}

}  // namespace
}  // namespace sorvik
