// What announcedFile reads of a real server's answer on 127.0.0.1: the
// length and type of its head, the body left unread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "loopback_server.h"
#include "net/announced_length.h"
#include "net/fetch_cancel.h"

namespace sorvik {
namespace {

constexpr std::uint64_t kLarge = 200ull << 20;  // past the page fetch's 64 MiB cap

class AnnouncedLength : public testing::Test {
 protected:
  void SetUp() override {
    auto& http = m_site.server();
    http.Get("/large.mp4", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kLarge, "video/mp4",
                               [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 const std::string piece(std::min<std::size_t>(length, 64 * 1024), 'x');
                                 m_sent += piece.size();
                                 return offset < kLarge && sink.write(piece.data(), piece.size());
                               });
    });
    http.Get("/moved",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/small.bin"); });
    http.Get("/small.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1234, 'y'), "application/octet-stream");
    });
    http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>no such file</html>", "text/html");
    });
    http.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/zip", [](std::size_t, httplib::DataSink& sink) {
        sink.write("abc", 3);
        sink.done();
        return true;
      });
    });
    m_site.start();
  }

  AnnouncedFile ask(const std::string& path) {
    FetchCancel cancel;
    return announcedFile(m_site.url(path), FetchOptions{}, cancel);
  }

  std::atomic<std::uint64_t> m_sent = 0;
  test::LoopbackServer m_site;
};

TEST_F(AnnouncedLength, ReadsTheHeadAndLeavesTheBody) {
  const auto started = std::chrono::steady_clock::now();
  const AnnouncedFile file = ask("/large.mp4");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.length, kLarge);
  EXPECT_EQ(file.contentType, "video/mp4");
  // Abandoned at its head: far from the whole body went out.
  EXPECT_LT(m_sent.load(), kLarge / 4);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(AnnouncedLength, TellsWhatEachAnswerAnnounces) {
  struct Row {
    const char* what;
    const char* path;
    long status;
    std::optional<std::uint64_t> length;
    const char* contentType;
  };
  const Row rows[] = {
      {"a redirect is followed to the file", "/moved", 200, 1234, "application/octet-stream"},
      {"a chunked answer announces no length", "/chunked", 200, std::nullopt, "application/zip"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const AnnouncedFile file = ask(row.path);
    EXPECT_EQ(file.status, row.status);
    EXPECT_EQ(file.length, row.length);
    EXPECT_EQ(file.contentType, row.contentType);
  }
}

TEST_F(AnnouncedLength, AnErrorAnswerIsToldAsSuch) {
  const AnnouncedFile file = ask("/missing");
  EXPECT_EQ(file.status, 404);
  EXPECT_EQ(file.contentType, "text/html");
}

TEST_F(AnnouncedLength, AServerThatRefusesAnnouncesNothing) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(m_site.port() == 9 ? 10 : 9) + "/x";
  FetchCancel cancel;
  const AnnouncedFile file = announcedFile(refused, FetchOptions{}, cancel);
  EXPECT_EQ(file.status, 0);
  EXPECT_FALSE(file.length);
}

}  // namespace
}  // namespace sorvik
