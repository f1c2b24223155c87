// The real sorvik-get against loopback media servers: what --continue does
// with a ".part" (its record, If-Range, 416), what it does with a song saved
// already, the origin recorded on every saved file, and a start that fails
// before the first byte.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gzip.h"
#include "raw_server.h"
#include "sorvik_get_fixture.h"

namespace sorvik {
namespace {

using namespace std::chrono_literals;
using test::attributeOf;
using test::filesIn;
using test::Finished;
using test::noiseBytes;
using test::playPageHtml;
using test::setAttribute;
namespace fs = std::filesystem;

// Names of extended file attributes. The origin is the media address and the referrer is the play
// page.
constexpr const char* kOrigin = "user.xdg.origin.url";
constexpr const char* kReferrer = "user.xdg.referrer.url";
// Belongs to an unfinished file: "name: value" lines that tell which version the bytes came from.
// The test below checks that it is gone once the song is saved.
constexpr const char* kValidators = "user.sorvik.validators";

// How the media server of a case answers.
enum class Serves {
  Ranges,      // a Range when If-Range names its ETag (416 past the end), the whole file otherwise
  Always416,   // 416 "bytes */N" to every request
  WrongStart,  // a 206 of the whole file to a Range, the whole file otherwise
  ShortRange,  // a 206 without a length that ends 10,000 bytes early, the whole file otherwise
  // No validators at all and If-Range ignored: a 206 to any Range, the whole file otherwise.
  Unvalidated206,
};

// "N.mp4.part" in the output folder: `bytes`, recorded as from `origin`
// with `validators`.
void makePart(const fs::path& path, const std::string& bytes, const std::string& origin,
              const std::string& validators) {
  std::ofstream(path, std::ios::binary) << bytes;
  setAttribute(path, kOrigin, origin);
  setAttribute(path, kValidators, validators);
}

// The ".part" that a case starts with.
enum class Part { None, NoRecord, Record, Folder };

struct Case {
  const char* what;
  Serves serves;
  Part part;
  std::size_t partBytes;  // of the song, or of another song when partOrigin is "other" or "old"
  // "same", "other" (another song's address) or "old" (the same address,
  // an older version of the file)
  const char* partOrigin;
  // Written to the .part only for Part::Record; the other kinds leave it unused.
  const char* partValidators;
  int exitCode;
  std::set<std::string> files;      // in the folder afterwards
  // In order of arrival. An empty string stands for a request without a Range, so {"bytes=40000-",
  // ""} is a resume followed by one fresh start.
  std::vector<std::string> ranges;  // the Range of each media request
  const char* said;                 // in the messages
};

TEST_F(SorvikGet, ContinueResumesOnlyTheSameAddressAndVersion) {
  const std::string song = noiseBytes(100'000, 7), other = noiseBytes(100'000, 8);
  const std::string etag = "\"b1\"";
  const std::string matching = "etag: \"b1\"\nlength: 100000\n";
  // clang-format off
  const Case cases[] = {
      {"the same address and version continue", Serves::Ranges, Part::Record, 40'000, "same", matching.c_str(), 0,
       {"同名.mp4"}, {"bytes=40000-"}, "继续下载“同名.mp4.part”：已有 40000 字节"},
      {"another address's .part is kept, not spliced", Serves::Ranges, Part::Record, 40'000, "other",
       matching.c_str(), 0, {"同名.mp4.part", "同名 (1).mp4"}, {""},
       "已保留“同名.mp4.part”：它不是这个媒体地址的未完成文件"},
      {"a .part without a record is kept", Serves::Ranges, Part::NoRecord, 40'000, "same", "", 0,
       {"同名.mp4.part", "同名 (1).mp4"}, {""}, "已保留“同名.mp4.part”"},
      {"another version comes whole", Serves::Ranges, Part::Record, 40'000, "same",
       "etag: \"b0\"\nlength: 100000\n", 0, {"同名.mp4"}, {"bytes=40000-"}, "从头写起"},
      {"no validator recorded: from byte 0", Serves::Ranges, Part::Record, 40'000, "same", "length: 100000\n", 0,
       {"同名.mp4"}, {""}, "没有可核对的版本记录，从头下载"},
      {"a .part complete already", Serves::Ranges, Part::Record, 100'000, "same", matching.c_str(), 0,
       {"同名.mp4"}, {"bytes=100000-"}, "已保存："},
      {"a 206 that starts elsewhere: once more from 0", Serves::WrongStart, Part::Record, 40'000, "same",
       matching.c_str(), 0, {"同名.mp4"}, {"bytes=40000-", ""}, "从头下载"},
      {"a continued file that ends early is not saved", Serves::ShortRange, Part::Record, 40'000, "same",
       matching.c_str(), 1, {"同名.mp4.part"}, {"bytes=40000-"}, "失败：连接中断"},
      {"416 for ever: one restart, then a failure", Serves::Always416, Part::Record, 40'000, "same",
       matching.c_str(), 1, {"同名.mp4.part"}, {"bytes=40000-", ""}, "服务器拒绝续传（416）"},
      {"416 to a plain GET is a failure", Serves::Always416, Part::None, 0, "same", "", 1, {}, {""},
       "服务器回答 HTTP 416"},
      {"a 206 that proves no version is not spliced", Serves::Unvalidated206, Part::Record, 40'000, "old",
       matching.c_str(), 0, {"同名.mp4"}, {"bytes=40000-", ""}, "从头下载"},
      {"a folder named as the .part is passed by", Serves::Ranges, Part::Folder, 0, "same", matching.c_str(), 0,
       {"同名.mp4.part", "同名 (1).mp4"}, {""}, "已保留“同名.mp4.part”：它不是普通文件"},
  };
  // clang-format on

  const StopServerFirst stopFirst{m_site};
  std::atomic<const Case*> current{nullptr};
  m_site.server().Get("/play/song.html", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml(test::gbk("同名"), m_site.url("/works/song.mp4")), "text/html");
  });
  m_site.server().Get("/works/song.mp4", [&](const httplib::Request& request, httplib::Response& response) {
    m_log.add(request);
    const Serves serves = current.load()->serves;
    // httplib would answer the Range itself: the handler does.
    const_cast<httplib::Request&>(request).ranges.clear();
    const std::string total = std::to_string(song.size());
    if (serves != Serves::Unvalidated206) response.set_header("ETag", etag);
    const std::string range = request.get_header_value("Range");
    const bool ranged = range.starts_with("bytes=") &&
                        (serves == Serves::Unvalidated206 || request.get_header_value("If-Range") == etag);
    const std::size_t from = ranged ? std::stoul(range.substr(6)) : 0;
    if (serves == Serves::Always416 || (ranged && serves == Serves::Ranges && from >= song.size())) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + total);
    } else if (ranged && (serves == Serves::Ranges || serves == Serves::Unvalidated206)) {
      response.status = 206;
      response.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                               std::to_string(song.size() - 1) + "/" + total);
      response.set_content(song.substr(from), "video/mp4");
    } else if (ranged && serves == Serves::ShortRange) {
      response.status = 206;
      response.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                               std::to_string(song.size() - 1) + "/" + total);
      const std::string body = song.substr(from, song.size() - from - 10'000);
      response.set_chunked_content_provider("video/mp4", [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset < body.size()) return sink.write(body.data() + offset, body.size() - offset);
        sink.done();
        return true;
      });
    } else if (!range.empty() && serves == Serves::WrongStart) {
      response.status = 206;
      response.set_header("Content-Range", "bytes 0-" + std::to_string(song.size() - 1) + "/" + total);
      response.set_content(song, "video/mp4");
    } else {
      response.set_content(song, "video/mp4");
    }
  });
  m_site.start();
  const std::string mediaUrl = m_site.url("/works/song.mp4"), pageUrl = m_site.url("/play/song.html");

  for (const Case& row : cases) {
    current = &row;
    fs::remove_all(out());
    fs::create_directories(out());
    const std::size_t before = m_log.seen().size();
    const fs::path part = out() / "同名.mp4.part";
    std::string partText;
    if (row.part == Part::Folder) fs::create_directory(part);
    if (row.part != Part::None) {
      const bool otherSong = std::string(row.partOrigin) == "other";
      const bool otherBytes = otherSong || std::string(row.partOrigin) == "old";
      partText = (otherBytes ? other : song).substr(0, row.partBytes);
      if (row.part != Part::Folder) std::ofstream(part, std::ios::binary) << partText;
      if (row.part == Part::Record || row.part == Part::Folder) {
        setAttribute(part, kOrigin, otherSong ? m_site.url("/works/other.mp4") : mediaUrl);
        setAttribute(part, kValidators, row.partValidators);
      }
    }

    // One attempt each: what a retry does is test_sorvik_get_retries'.
    const Finished finished = run({"-c", "--retries", "0", "-o", out().string(), pageUrl});

    EXPECT_EQ(finished.exitCode, row.exitCode) << row.what << "\n" << finished.err;
    EXPECT_EQ(filesIn(out()), row.files) << row.what;
    EXPECT_NE(finished.err.find(row.said), std::string::npos) << row.what << "\n" << finished.err;
    std::vector<std::string> ranges;
    const auto seen = m_log.seen();
    for (std::size_t i = before; i < seen.size(); ++i) ranges.push_back(seen[i].range);
    EXPECT_EQ(ranges, row.ranges) << row.what;
    for (const std::string& name : row.files) {
      if (fs::is_directory(out() / name)) continue;  // the folder, left as it was
      if (name.ends_with(".part")) {
        // A .part that was not continued is as it was; one continued until
        // the answer ended early holds the song as far as it came.
        const std::string kept =
            row.serves == Serves::ShortRange ? song.substr(0, song.size() - 10'000) : partText;
        EXPECT_TRUE(test::slurp((out() / name).string()) == kept) << row.what;
        continue;
      }
      EXPECT_TRUE(fileText(name) == song) << row.what << ": " << name;
      EXPECT_EQ(attributeOf(out() / name, kOrigin), mediaUrl) << row.what;
      EXPECT_EQ(attributeOf(out() / name, kReferrer), pageUrl) << row.what;
      EXPECT_EQ(attributeOf(out() / name, kValidators), std::nullopt) << row.what;
    }
  }
}

// Three songs of different sizes: two are saved by a first run, and the third meets a file that
// has its name but no recorded origin.
TEST_F(SorvikGet, ContinueSkipsSongsSavedAlreadyFromTheSameAddress) {
  const std::string first = noiseBytes(30'000, 1), second = noiseBytes(40'000, 2),
                    third = noiseBytes(5'000, 3);
  serveSong("/play/1.html", "a", "/works/one.wav", first);
  serveSong("/play/2.html", "b", "/works/two.wav", second);
  serveSong("/play/3.html", "c", "/works/three.wav", third);
  m_site.start();
  const std::vector<std::string> pages{m_site.url("/play/1.html"), m_site.url("/play/2.html"),
                                       m_site.url("/play/3.html")};
  const Finished once = run({"-o", out().string(), pages[0], pages[1]});
  ASSERT_EQ(once.exitCode, 0) << once.err;
  // A file of the same name from elsewhere is not the song.
  std::ofstream(out() / "c.wav") << "mine";
  // Counted before the second run, so that the comparison below proves no media was requested
  // again for the two saved songs.
  const std::size_t mediaRequests =
      m_log.seenFor("/works/one.wav").size() + m_log.seenFor("/works/two.wav").size();

  const Finished again = run({"-c", "-o", out().string(), pages[0], pages[1], pages[2]});

  EXPECT_EQ(again.exitCode, 0) << again.err;
  // "c.wav" is taken by a file that is not the song, so the download goes to "c (1).wav" and the
  // user's file keeps its text.
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{"a.wav", "b.wav", "c.wav", "c (1).wav"}));
  EXPECT_EQ(m_log.seenFor("/works/one.wav").size() + m_log.seenFor("/works/two.wav").size(), mediaRequests);
  EXPECT_NE(again.err.find("已存在：" + (out() / "a.wav").string()), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("已存在：" + (out() / "b.wav").string()), std::string::npos) << again.err;
  // The total counts the skipped songs too: a and b were there already and c is new, which makes 3
  // with 2 existing.
  EXPECT_NE(again.err.find("保存了 3 个文件（其中 2 个已存在）"), std::string::npos) << again.err;
  EXPECT_EQ(fileText("c.wav"), "mine");
  EXPECT_TRUE(fileText("c (1).wav") == third);

  // Without -c a song is saved again, under a number.
  const Finished plain = run({"-o", out().string(), pages[0]});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_TRUE(fileText("a (1).wav") == first);
}

TEST_F(SorvikGet, AStartThatFailsBeforeTheFirstByteLeavesNothing) {
  // Headers that promise a body, then the connection closes.
  test::RawServer cut(test::scripts::answer("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"));
  // Headers, then nothing.
  std::atomic<bool> headersSent{false};
  test::RawServer stalled([&headersSent](test::RawConnection& connection) {
    if (!connection.readRequestHead() || !connection.send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"))
      return;
    headersSent = true;
    connection.holdUntilClosed();
  });
  m_site.server().Get("/play/cut.html", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("cut", cut.url("/song.mp3")), "text/html");
  });
  m_site.server().Get("/play/stalled.html", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("stalled", stalled.url("/song.mp3")), "text/html");
  });
  m_site.start();

  // Tried twice: a retry that fails before the first byte leaves nothing either.
  const Finished failed = run({"--retries", "1", "-o", out().string(), m_site.url("/play/cut.html")});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_TRUE(filesIn(out()).empty());
  EXPECT_EQ(failed.err.find(".part"), std::string::npos) << failed.err;

  // Ctrl-C while the answer's body is awaited.
  test::Child child(SORVIK_GET_PROGRAM, {"-o", out().string(), m_site.url("/play/stalled.html")},
                    m_scratch.string());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!headersSent && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(headersSent);
  child.signal(SIGINT);
  const auto interrupted = child.wait(10s);
  ASSERT_TRUE(interrupted);
  EXPECT_EQ(interrupted->exitCode, 130);
  EXPECT_TRUE(filesIn(out()).empty());
  EXPECT_EQ(interrupted->err.find(".part"), std::string::npos) << interrupted->err;
  stalled.stop();
}

// The record's whole length bounds a continued file: a 206 that goes on
// past it (no Content-Length, an endless body) ends as a failure, and the
// ".part" keeps only what the record allows.
TEST_F(SorvikGet, AContinuationNeverGrowsPastTheRecordedLength) {
  const std::string song = noiseBytes(100'000, 21);
  test::RawServer media([](test::RawConnection& connection) {
    if (!connection.readRequestHead()) return;
    std::string body =
        "HTTP/1.1 206 Partial Content\r\nETag: \"b1\"\r\n"
        "Content-Range: bytes 40000-99999/100000\r\nConnection: close\r\n\r\n";
    // Far more than the file: without the bound the .part grows by all of it.
    const std::string piece = noiseBytes(16 * 1024, 22);
    for (int i = 0; i < 64 && connection.send(body); ++i) body = piece;
  });
  m_site.server().Get("/play/1.html", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("a", media.url("/works/a.mp4")), "text/html");
  });
  m_site.start();
  makePart(out() / "a.mp4.part", song.substr(0, 40'000), media.url("/works/a.mp4"),
           "etag: \"b1\"\nlength: 100000\n");

  const Finished finished = run({"-c", "-o", out().string(), m_site.url("/play/1.html")});

  EXPECT_EQ(finished.exitCode, 1) << finished.err;
  EXPECT_EQ(filesIn(out()), std::set<std::string>{"a.mp4.part"});
  ASSERT_EQ(fs::file_size(out() / "a.mp4.part"), 100'000u);
  EXPECT_TRUE(fileText("a.mp4.part").substr(0, 40'000) == song.substr(0, 40'000));
  EXPECT_NE(finished.err.find("服务器发来的数据超出了文件的长度（100000 字节）"), std::string::npos)
      << finished.err;
}

// A media file sent with Content-Encoding: gzip is saved decoded, as the
// server meant it. Such an answer gives no validators for the decoded
// bytes: its cut ".part" is said to be one that --continue starts again,
// and --continue does so, without a Range.
TEST_F(SorvikGet, AnEncodedAnswerIsSavedDecodedAndNeverContinued) {
  const std::string song = noiseBytes(300'000, 23);
  const std::string packed = test::gzipped(song);
  std::mutex mutex;
  std::vector<std::string> requests;
  test::RawServer media([&](test::RawConnection& connection) {
    if (!connection.readRequestHead()) return;
    bool first = false;
    {
      const std::lock_guard lock(mutex);
      requests.push_back(connection.requestHead());
      first = requests.size() == 1;
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nETag: \"g1\"\r\nContent-Length: " +
                             std::to_string(packed.size()) + "\r\nConnection: close\r\n\r\n";
    // The first answer breaks off half-way.
    connection.send(head + (first ? packed.substr(0, packed.size() / 2) : packed));
  });
  m_site.server().Get("/play/1.html", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("a", media.url("/works/a.mp4")), "text/html");
  });
  m_site.start();

  const Finished cut = run({"--retries", "0", "-o", out().string(), m_site.url("/play/1.html")});
  ASSERT_EQ(cut.exitCode, 1) << cut.err;
  ASSERT_EQ(filesIn(out()), std::set<std::string>{"a.mp4.part"});
  const std::string kept = fileText("a.mp4.part");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_TRUE(song.starts_with(kept)) << "the .part holds decoded bytes";
  EXPECT_NE(cut.err.find("已保留 a.mp4.part，它没有可核对的版本记录，--continue 会从头下载"),
            std::string::npos)
      << cut.err;
  EXPECT_EQ(cut.err.find("可用 --continue 继续"), std::string::npos) << cut.err;

  const Finished again = run({"-c", "-o", out().string(), m_site.url("/play/1.html")});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(filesIn(out()), std::set<std::string>{"a.mp4"});
  EXPECT_TRUE(fileText("a.mp4") == song);
  EXPECT_NE(again.err.find("“a.mp4.part”没有可核对的版本记录，从头下载"), std::string::npos) << again.err;
  const std::lock_guard lock(mutex);
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& request : requests) {
    EXPECT_NE(request.find("Accept-Encoding:"), std::string::npos) << request;
    EXPECT_EQ(request.find("Range:"), std::string::npos) << request;
  }
}

// With -c a song saved under any of its numbered names is found, whatever
// numbers are missing in between.
TEST_F(SorvikGet, ContinueFindsASavedSongPastAGapInTheNumbers) {
  const std::string song = noiseBytes(20'000, 24);
  serveSong("/play/1.html", "a", "/works/one.wav", song);
  m_site.start();
  std::ofstream(out() / "a.wav") << "mine";
  std::ofstream(out() / "a (2).wav", std::ios::binary) << song;
  setAttribute(out() / "a (2).wav", kOrigin, m_site.url("/works/one.wav"));

  const Finished finished = run({"-c", "-o", out().string(), m_site.url("/play/1.html")});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_NE(finished.err.find("已存在：" + (out() / "a (2).wav").string()), std::string::npos)
      << finished.err;
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{"a.wav", "a (2).wav"}));
  EXPECT_TRUE(m_log.seenFor("/works/one.wav").empty());
}

}  // namespace
}  // namespace sorvik
