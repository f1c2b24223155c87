// Two real sorvik-get runs at once in one folder: a ".part" that one of them
// writes is locked, and the other never continues, cuts, renames or removes
// it, but takes the next free name and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "raw_server.h"
#include "sorvik_get_fixture.h"

namespace sorvik {
namespace {

using namespace std::chrono_literals;
using test::filesIn;
using test::noiseBytes;
namespace fs = std::filesystem;

// Whether some open file description holds a lock on the file at `path`.
bool lockedByAnother(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

// The first run's answer stops after its first piece until the test lets it
// go on; the second run, started meanwhile with -c, finds the first one's
// ".part" and must not take it. The server ignores Range: a run that took
// the ".part" would cut it to nothing and write it again.
TEST_F(SorvikGet, TwoRunsOfOneSongAtOnceKeepToTheirOwnFiles) {
  const std::string song = noiseBytes(600'000, 31);
  constexpr std::size_t kFirstPiece = 64 * 1024;
  std::atomic<int> answered{0};
  std::atomic<bool> goOn{false};
  test::RawServer media([&](test::RawConnection& connection) {
    if (!connection.readRequestHead()) return;
    const bool first = answered++ == 0;
    const std::string head =
        "HTTP/1.1 200 OK\r\nETag: \"r1\"\r\nContent-Length: " + std::to_string(song.size()) +
        "\r\nConnection: close\r\n\r\n";
    if (!connection.send(head + song.substr(0, kFirstPiece))) return;
    while (first && !goOn && connection.pause(10ms)) {
    }
    connection.send(song.substr(kFirstPiece));
  });
  m_site.server().Get("/play/r.html", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(test::playPageHtml("R", media.url("/works/r.mp4")), "text/html");
  });
  m_site.start();
  const std::vector<std::string> args{"-c", "-o", out().string(), m_site.url("/play/r.html")};
  fs::create_directories(m_scratch / "first");
  fs::create_directories(m_scratch / "second");

  test::Child first(SORVIK_GET_PROGRAM, args, (m_scratch / "first").string());
  const fs::path part = out() / "R.mp4.part";
  const auto waitFor = [](const auto& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return condition();
  };
  ASSERT_TRUE(waitFor([&] { return fs::exists(part); }, 30s));
  // Locked from its creation on (the wait covers the moment in between).
  EXPECT_TRUE(waitFor([&] { return lockedByAnother(part); }, 5s));

  test::Child second(SORVIK_GET_PROGRAM, args, (m_scratch / "second").string());
  const auto secondEnded = second.wait();
  goOn = true;
  const auto firstEnded = first.wait();
  ASSERT_TRUE(secondEnded && firstEnded);

  EXPECT_EQ(secondEnded->exitCode, 0) << secondEnded->err;
  EXPECT_NE(secondEnded->err.find("“R.mp4.part”正由另一个下载写入：不动它，改用下一个名称"),
            std::string::npos)
      << secondEnded->err;
  EXPECT_NE(secondEnded->err.find("已保存：" + (out() / "R (1).mp4").string()), std::string::npos)
      << secondEnded->err;
  EXPECT_EQ(firstEnded->exitCode, 0) << firstEnded->err;
  EXPECT_NE(firstEnded->err.find("已保存：" + (out() / "R.mp4").string()), std::string::npos)
      << firstEnded->err;
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{"R.mp4", "R (1).mp4"}));
  EXPECT_TRUE(fileText("R.mp4") == song);
  EXPECT_TRUE(fileText("R (1).mp4") == song);
}

}  // namespace
}  // namespace sorvik
