// The real sorvik-get program against loopback sites: batches, failures and
// the exit status, --print, --continue, Ctrl-C and --cookies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_server.h"
#include "scoped_variable.h"
#include "sorvik_get_fixture.h"
#include "stalled_lookup.h"

namespace sorvik {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::filesIn;
using test::Finished;
using test::gbk;
using test::LoopbackServer;
using test::noiseBytes;
using test::playPageHtml;
using test::RequestLog;
using test::ScopedVariable;
namespace fs = std::filesystem;

// Serves twenty pages and their media, runs them from a list file with -j 4, and has the media
// handlers count how many downloads overlap.
TEST_F(SorvikGet, BatchOfTwentyPagesWithFourAtOnceLandsEveryFileWhole) {
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  std::vector<std::string> media;
  // The lengths run from 200,000 to 218,563 bytes, so no two songs can pass for each other. The
  // vector is filled before any handler is registered: the handlers keep references to its
  // elements, which a later push_back could move.
  for (int i = 0; i < 20; ++i) media.push_back(noiseBytes(200'000 + 977 * i, i));
  // Declared after the counters and the media, so it is destroyed before them; the handlers refer
  // to all three.
  const StopServerFirst stopFirst{m_site};
  for (int i = 0; i < 20; ++i) {
    const std::string mediaPath = "/works/song" + std::to_string(i) + ".mp3";
    // The page goes out in GBK with no charset declared, while the file name expected below is
    // UTF-8, so the title has to be converted on the way.
    const std::string title = gbk("晨光小调 第" + std::to_string(i) + "首");
    m_site.server().Get("/play/" + std::to_string(i) + ".html",
                        [this, title, mediaPath](const httplib::Request&, httplib::Response& response) {
                          response.set_content(playPageHtml(title, m_site.url(mediaPath)), "text/html");
                        });
    // Each media file comes in slices with a pause between them, so that the
    // downloads overlap and the bound on how many run at once shows.
    const std::string& bytes = media[i];
    m_site.server().Get(
        mediaPath, [&running, &mostAtOnce, &bytes](const httplib::Request&, httplib::Response& response) {
          // A download counts from the arrival of its request, before any of its body is sent.
          mostAtOnce = std::max(mostAtOnce.load(), ++running);
          response.set_content_provider(
              bytes.size(), "audio/mpeg",
              [&bytes, &running](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::this_thread::sleep_for(2ms);
                // Every song needs seven slices of 32 KiB (200,000 / 32,768 is 6.1, and 218,563 /
                // 32,768 is 6.7), so with 2 ms before each a transfer lasts at least 14 ms, long
                // enough to meet others.
                const std::size_t slice = std::min<std::size_t>(length, 32 * 1024);
                // Counted out before the last slice goes: once the client has
                // it, it may start the next download at once.
                if (offset + slice == bytes.size()) --running;
                return sink.write(bytes.data() + offset, slice);
              });
        });
  }
  m_site.start();

  // The list tries what a hand-made file may hold: a comment line, an empty line, leading blanks
  // and Windows line ends. None of it may end up in an address or count as a page.
  std::string list = "# the whole album\n\n";
  for (int i = 0; i < 20; ++i) list += "  " + m_site.url("/play/" + std::to_string(i) + ".html") + "\r\n";
  const Finished finished = run({"-j", "4", "-o", out().string(), "-a", write("list.txt", list)});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(filesIn(out()).size(), 20u);
  // The contents are compared inside EXPECT_TRUE, so that a mismatch prints the song's number and
  // not 200 KB of binary data.
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(fileText("晨光小调 第" + std::to_string(i) + "首.mp3") == media[i]) << "song " << i;
  // Four is the hard limit given with -j. The lower bound is only two, because how far the
  // downloads overlap depends on scheduling; it still rules out a run that takes the songs one by
  // one.
  EXPECT_LE(mostAtOnce.load(), 4);
  EXPECT_GE(mostAtOnce.load(), 2);
}

// With two at once, one download that stalls after its first bytes leaves
// the other place to every file queued after it: they all land while it
// waits, whichever thread it runs on. The slow one goes on once the others
// are in, or after a bound that fails the test.
TEST_F(SorvikGet, ASlowDownloadHoldsBackNoFileQueuedAfterIt) {
  constexpr int kSongs = 8;
  std::vector<std::string> media;
  for (int i = 0; i < kSongs; ++i) media.push_back(noiseBytes(40'000 + 1'111 * i, 100 + i));
  std::mutex mutex;
  std::condition_variable othersSent;
  int sent = 0;                          // of the other songs, sent whole
  std::atomic<int> slowSong{-1};         // the first song whose media was asked for
  std::atomic<bool> othersFirst{false};  // read after the run, outside the mutex
  const StopServerFirst stopFirst{m_site};
  for (int i = 0; i < kSongs; ++i) {
    const std::string mediaPath = "/works/" + std::to_string(i) + ".mp3";
    m_site.server().Get("/play/" + std::to_string(i) + ".html",
                        [this, i, mediaPath](const httplib::Request&, httplib::Response& response) {
                          response.set_content(playPageHtml("s" + std::to_string(i), m_site.url(mediaPath)),
                                               "text/html");
                        });
    const std::string& bytes = media[i];
    m_site.server().Get(mediaPath, [&, i](const httplib::Request&, httplib::Response& response) {
      int expected = -1;
      const bool slow = slowSong.compare_exchange_strong(expected, i);
      response.set_content_provider(
          bytes.size(), "audio/mpeg", [&, slow](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (slow && offset > 0) {
              std::unique_lock lock(mutex);
              othersFirst = othersSent.wait_for(lock, 30s, [&] { return sent == kSongs - 1; });
            }
            const std::size_t slice = slow && offset == 0 ? 4'096 : bytes.size() - offset;
            if (!sink.write(bytes.data() + offset, slice)) return false;
            if (!slow && offset + slice == bytes.size()) {
              const std::lock_guard lock(mutex);
              ++sent;
              othersSent.notify_all();
            }
            return true;
          });
    });
  }
  m_site.start();

  std::vector<std::string> args{"-j", "2", "-o", out().string()};
  for (int i = 0; i < kSongs; ++i) args.push_back(m_site.url("/play/" + std::to_string(i) + ".html"));
  const Finished finished = run(args);

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_TRUE(othersFirst.load()) << "the files queued after song " << slowSong << " waited for it";
  for (int i = 0; i < kSongs; ++i) EXPECT_TRUE(fileText("s" + std::to_string(i) + ".mp3") == media[i]) << i;
}

// The good pages stand first and last with four kinds of failure between them: no media, a refused
// connection, a media file that gives 404, and an address that is not HTTP. A run that gave up at
// the first failure would miss b.wav.
TEST_F(SorvikGet, FailedPagesAreReportedWithStatusOneWhileTheRestLand) {
  const std::string first = noiseBytes(50'000, 1), second = noiseBytes(60'000, 2);
  serveSong("/play/1.html", "a", "/works/one.wav", first);
  serveSong("/play/2.html", "b", "/works/two.wav", second);
  m_site.server().Get("/play/plain.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html><body>no media here</body></html>", "text/html");
  });
  m_site.server().Get("/play/missing.html", [this](const httplib::Request&, httplib::Response& response) {
    // No handler is registered for /works/gone.wav, so the page itself is fine and the 404 comes
    // only when its media is asked for.
    response.set_content(playPageHtml("c", m_site.url("/works/gone.wav")), "text/html");
  });
  m_site.server().Get("/play/script.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("d", "javascript:alert(1)"), "text/html");
  });
  m_site.start();
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/play/3.html";

  const Finished finished =
      run({"-o", out().string(), m_site.url("/play/1.html"), m_site.url("/play/plain.html"), refused,
           m_site.url("/play/missing.html"), m_site.url("/play/script.html"), m_site.url("/play/2.html")});

  EXPECT_EQ(finished.exitCode, 1);
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{"a.wav", "b.wav"}));  // no .part of the 404
  EXPECT_TRUE(fileText("a.wav") == first);
  EXPECT_TRUE(fileText("b.wav") == second);
  // Failures are reported under the address of the page the user gave, even where the media was
  // what failed.
  for (const std::string& failed : {m_site.url("/play/plain.html"), refused, m_site.url("/play/missing.html"),
                                    m_site.url("/play/script.html")})
    EXPECT_NE(finished.err.find("失败：" + failed), std::string::npos) << failed << "\n" << finished.err;
  EXPECT_NE(finished.err.find("404"), std::string::npos);
}

TEST_F(SorvikGet, FilesAreNamedAfterTheTitleOrTheServersName) {
  const std::string bytes = noiseBytes(10'000, 3);
  serveSong("/play/1.html", gbk("夜空: 星语?"), "/works/x.wav", bytes);  // Windows' reserved characters
  // No title: the server's name for the file, percent-decoded (httplib
  // routes by the decoded path).
  m_site.server().Get("/play/2.html", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("", m_site.url("/works/%E6%99%A8%E5%85%89.wav")), "text/html");
  });
  m_site.server().Get("/works/晨光.wav", [bytes](const httplib::Request&, httplib::Response& response) {
    response.set_content(bytes, "audio/wav");
  });

  // A tar archive under a title keeps its whole extension, as the window names it.
  serveSong("/play/3.html", gbk("源码包"), "/works/src-1.0.tar.gz", bytes);
  m_site.start();

  const Finished finished = run({"-o", out().string(), m_site.url("/play/1.html"), m_site.url("/play/2.html"),
                                 m_site.url("/play/3.html")});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{"夜空_ 星语_.wav", "晨光.wav", "源码包.tar.gz"}));
}

TEST_F(SorvikGet, NamesThatAreTakenGetANumberAndNothingIsOverwritten) {
  const std::string bytes = noiseBytes(10'000, 3);
  serveSong("/play/1.html", "song", "/works/x.wav", bytes);
  m_site.start();
  std::ofstream(out() / "song.wav") << "mine";

  // Two pages (the site reads no query) of the same title.
  const Finished finished =
      run({"-o", out().string(), m_site.url("/play/1.html"), m_site.url("/play/1.html?again")});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(fileText("song.wav"), "mine");
  EXPECT_TRUE(fileText("song (1).wav") == bytes);
  EXPECT_TRUE(fileText("song (2).wav") == bytes);
}

// A page listed again, in another spelling of its address, on the command
// line and in the list, is read once, saved once and counted once.
TEST_F(SorvikGet, APageListedTwiceIsReadAndSavedOnce) {
  const std::string bytes = noiseBytes(10'000, 7);
  serveSong("/play/1.html", "song", "/works/x.wav", bytes);
  serveSong("/play/2.html", "other", "/works/y.wav", bytes);
  m_site.start();
  const std::string page = m_site.url("/play/1.html");
  const std::string list =
      write("songs.txt", "HTTP://127.0.0.1:" + std::to_string(m_site.port()) + "/play/./1.html\n" +
                             m_site.url("/play/2.html") + "\n" + page + "#again\n");

  const Finished saved = run({"-o", out().string(), page, "-a", list});
  EXPECT_EQ(saved.exitCode, 0) << saved.err;
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{"song.wav", "other.wav"}));
  EXPECT_EQ(m_log.seenFor("/play/1.html").size(), 1u);
  EXPECT_EQ(m_log.seenFor("/works/x.wav").size(), 1u);
  EXPECT_NE(saved.err.find("网页列出了 3 次，只读取一次：" + page + "\n"), std::string::npos) << saved.err;
  EXPECT_NE(saved.err.find("共 2 个网页：保存了 2 个文件。"), std::string::npos) << saved.err;

  const Finished printed = run({"--print", m_site.url("/play/2.html"), page, m_site.url("/play/2.html")});
  EXPECT_EQ(printed.exitCode, 0) << printed.err;
  EXPECT_EQ(printed.out, m_site.url("/play/2.html") + "\t" + m_site.url("/works/y.wav") + "\n" + page + "\t" +
                             m_site.url("/works/x.wav") + "\n");
  EXPECT_NE(printed.err.find("网页列出了两次，只读取一次：" + m_site.url("/play/2.html")), std::string::npos)
      << printed.err;
}

// The output folder is read once, when the run begins: a name that another
// program takes after that is still never written over.
TEST_F(SorvikGet, ANameTakenWhileTheRunIsUnderWayIsLeftAlone) {
  const std::string bytes = noiseBytes(10'000, 4);
  m_site.server().Get("/play/1.html", [this](const httplib::Request&, httplib::Response& response) {
    // The page's handler plays the other program: by now the run has begun, but the media has not
    // been asked for. Only the ".part" name is taken, and that alone must be enough to make the
    // download move to another name.
    std::ofstream(out() / "song.wav.part") << "theirs";
    response.set_content(playPageHtml("song", m_site.url("/works/x.wav")), "text/html");
  });
  m_site.server().Get("/works/x.wav", [&bytes](const httplib::Request&, httplib::Response& response) {
    response.set_content(bytes, "application/octet-stream");
  });
  const StopServerFirst stopFirst{m_site};
  m_site.start();

  const Finished finished = run({"-o", out().string(), m_site.url("/play/1.html")});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(fileText("song.wav.part"), "theirs");
  EXPECT_TRUE(fileText("song (1).wav") == bytes) << finished.err;
  // Just the foreign ".part" and the numbered song may be there; a third entry would be a leftover
  // of the first attempt.
  EXPECT_EQ(filesIn(out()).size(), 2u);
}

// A numbered name that another program takes during the run: its ".part"
// when the body begins, or the name itself before the rename. The download
// takes the next number, counted from its own.
TEST_F(SorvikGet, ANumberedNameTakenDuringTheRunGivesTheNextNumber) {
  const std::string bytes = noiseBytes(10'000, 6);
  // These two are set by the test before each run and read by the media handler on a server thread
  // during it. They change only between runs, when no program is asking.
  std::string takenSince;
  fs::path folder;
  const StopServerFirst stopFirst{m_site};
  m_site.server().Get("/play/1.html", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("song", m_site.url("/works/x.wav")), "text/html");
  });
  // The name is chosen before the request goes: taken now, it is taken since.
  m_site.server().Get("/works/x.wav", [&](const httplib::Request&, httplib::Response& response) {
    // This happens while the program waits for its answer, after its name is chosen and before the
    // first byte of the body can arrive.
    std::ofstream(folder / takenSince) << "theirs";
    response.set_content(bytes, "application/octet-stream");
  });
  m_site.start();

  // The first case is discovered at the rename, with the whole body already written; the second as
  // soon as the ".part" is to be created.
  for (const std::string taken : {"song (1).wav", "song (1).wav.part"}) {
    takenSince = taken;
    // Each case has a folder of its own, named after the taken file, so that the files of the
    // first cannot change the numbering in the second.
    folder = out() / taken;
    fs::create_directories(folder);
    // This makes "song (1).wav" the name chosen at the start, which the handler then takes away.
    std::ofstream(folder / "song.wav") << "mine";

    const Finished finished = run({"-o", folder.string(), m_site.url("/play/1.html")});

    EXPECT_EQ(finished.exitCode, 0) << taken << "\n" << finished.err;
    // Counting goes on from the number in use: the result is "song (2).wav", not a number added to
    // "song (1)". The exact set also shows that no ".part" of the download stays behind in either
    // case.
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"song.wav", taken, "song (2).wav"})) << taken;
    EXPECT_EQ(test::slurp((folder / taken).string()), "theirs") << taken;
    EXPECT_TRUE(test::slurp((folder / "song (2).wav").string()) == bytes) << taken;
    // The message must give the name the file finally got, not the one first chosen.
    EXPECT_NE(finished.err.find("已保存：" + (folder / "song (2).wav").lexically_normal().string()),
              std::string::npos)
        << finished.err;
  }
}

TEST_F(SorvikGet, PrintGivesOneLinePerPageInOrderAndDownloadsNothing) {
  serveSong("/play/1.html", "a", "/works/one.wav", "1");
  serveSong("/play/2.html", "b", "/works/two.wav", "2");
  m_site.server().Get("/play/plain.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("nothing", "text/html");
  });
  m_site.start();

  const std::vector<std::string> pages{m_site.url("/play/2.html"), m_site.url("/play/plain.html"),
                                       m_site.url("/play/1.html"), m_site.url("/play/2.html?again")};
  std::vector<std::string> args{"--print", "-j", "3", "-o", out().string()};
  args.insert(args.end(), pages.begin(), pages.end());
  const Finished finished = run(args);

  EXPECT_EQ(finished.exitCode, 1);
  EXPECT_EQ(finished.out, pages[0] + "\t" + m_site.url("/works/two.wav") + "\n" + pages[1] + "\t\n" +
                              pages[2] + "\t" + m_site.url("/works/one.wav") + "\n" + pages[3] + "\t" +
                              m_site.url("/works/two.wav") + "\n");
  EXPECT_TRUE(filesIn(out()).empty());
  EXPECT_TRUE(m_log.seenFor("/works/one.wav").empty());

  // Every page with an address: status 0, and standard input as the list.
  const Finished allFound = run({"--print", "-a", "-"}, pages[2] + "\n# skipped\n" + pages[3] + "\n");
  EXPECT_EQ(allFound.exitCode, 0) << allFound.err;
  EXPECT_EQ(allFound.out, pages[2] + "\t" + m_site.url("/works/one.wav") + "\n" + pages[3] + "\t" +
                              m_site.url("/works/two.wav") + "\n");
}

// A download cut short keeps what arrived in its ".part", with the record
// that continues it; -c then asks for the rest with a range. A large file is
// written as it comes, a small one gathered whole first: both end the same.
struct CutCase {
  const char* name;
  std::size_t size;
  // Where the server breaks off its first answer. The program may have stored less than this, so
  // the test measures the ".part" instead of expecting this size.
  std::size_t cutAt;
  std::size_t piece;  // the server's largest write
};

// Joins the fixture's site and folders with one CutCase per test; the rows come from the
// INSTANTIATE_TEST_SUITE_P below.
class SorvikGetCut : public SorvikGet, public ::testing::WithParamInterface<CutCase> {};

TEST_P(SorvikGetCut, ContinueFinishesACutDownloadWithARangeRequest) {
  const CutCase& row = GetParam();
  const std::string bytes = noiseBytes(row.size, 4);
  const StopServerFirst stopFirst{m_site};
  serveSongCutOnce("/works/song.flac", bytes, row.cutAt, row.piece, "\"song-1\"");
  m_site.start();

  // Without retries, which would finish it at once.
  const Finished broken = run({"--retries", "0", "-o", out().string(), m_site.url("/play/1.html")});
  ASSERT_EQ(broken.exitCode, 1);
  ASSERT_EQ(filesIn(out()), std::set<std::string>{"a.flac.part"});
  const auto kept = fs::file_size(out() / "a.flac.part");
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, bytes.size());
  EXPECT_TRUE(fileText("a.flac.part") == bytes.substr(0, kept));
  EXPECT_EQ(test::attributeOf(out() / "a.flac.part", "user.xdg.origin.url"), m_site.url("/works/song.flac"));
  EXPECT_EQ(test::attributeOf(out() / "a.flac.part", "user.sorvik.validators"),
            "etag: \"song-1\"\nlength: " + std::to_string(row.size) + "\n");

  const Finished resumed = run({"-c", "-o", out().string(), m_site.url("/play/1.html")});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(filesIn(out()), std::set<std::string>{"a.flac"});
  EXPECT_TRUE(fileText("a.flac") == bytes);
  const auto requests = m_log.seenFor("/works/song.flac");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "");
  EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(requests[1].ifRange, "\"song-1\"");
  EXPECT_NE(resumed.err.find("继续下载“a.flac.part”"), std::string::npos) << resumed.err;
  // The saved file tells where it came from; the validators went with the ".part".
  EXPECT_EQ(test::attributeOf(out() / "a.flac", "user.xdg.origin.url"), m_site.url("/works/song.flac"));
  EXPECT_EQ(test::attributeOf(out() / "a.flac", "user.xdg.referrer.url"), m_site.url("/play/1.html"));
  EXPECT_EQ(test::attributeOf(out() / "a.flac", "user.sorvik.validators"), std::nullopt);
}

// The first row is cut after a third of 3,000,000 bytes sent in small pieces, the second after a
// single write of 40,000. The lambda turns the row's name into the test's name, which may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, SorvikGetCut,
                         ::testing::Values(CutCase{"written_as_it_comes", 3'000'000, 1'000'000, 64 * 1024},
                                           CutCase{"gathered_whole", 100'000, 40'000, 40'000}),
                         [](const auto& row) { return std::string(row.param.name); });

// Downloads run on several threads at once, but only one continues a given
// ".part": the other pages of the same name get numbered files of their own.
TEST_F(SorvikGet, ContinueGivesAPartToOneDownloadOnly) {
  const std::string bytes = noiseBytes(300'000, 5);
  std::mutex mutex;
  std::condition_variable asked;
  int requests = 0;
  const StopServerFirst stopFirst{m_site};
  m_site.server().Get("/play/1.html", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("song", m_site.url("/works/x.wav")), "text/html");
  });
  m_site.server().Get("/works/x.wav", [&](const httplib::Request& request, httplib::Response& response) {
    m_log.add(request);
    {
      // Every download has chosen its name before the first one ends: with
      // -c, a later start would find that song saved and skip it.
      std::unique_lock lock(mutex);
      ++requests;
      asked.notify_all();
      asked.wait_for(lock, 20s, [&] { return requests >= 4; });
    }
    response.set_header("ETag", "\"x-1\"");
    response.set_content(bytes, "application/octet-stream");
  });
  m_site.start();
  std::ofstream(out() / "song.wav.part", std::ios::binary) << bytes.substr(0, 100'000);
  test::setAttribute(out() / "song.wav.part", "user.xdg.origin.url", m_site.url("/works/x.wav"));
  test::setAttribute(out() / "song.wav.part", "user.sorvik.validators", "etag: \"x-1\"\nlength: 300000\n");

  // Four pages (the site reads no query) of the same title and media.
  const std::string page = m_site.url("/play/1.html");
  const Finished finished =
      run({"-c", "-j", "4", "-o", out().string(), page, page + "?2", page + "?3", page + "?4"});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(filesIn(out()),
            (std::set<std::string>{"song.wav", "song (1).wav", "song (2).wav", "song (3).wav"}));
  for (const char* name : {"song.wav", "song (1).wav", "song (2).wav", "song (3).wav"})
    EXPECT_TRUE(fileText(name) == bytes) << name;
  int ranged = 0;
  for (const auto& seen : m_log.seenFor("/works/x.wav")) ranged += seen.range.empty() ? 0 : 1;
  EXPECT_EQ(ranged, 1);
}

TEST_F(SorvikGet, ContinueStartsAgainWhenTheServerIgnoresTheRange) {
  const std::string bytes = noiseBytes(100'000, 5);
  const StopServerFirst stopFirst{m_site};
  m_site.server().Get("/play/1.html", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("a", m_site.url("/works/song.wav")), "text/html");
  });
  // A server without range support: httplib would answer the Range itself,
  // so the handler takes the parsed ranges away before httplib sees them.
  m_site.server().Get("/works/song.wav", [&](const httplib::Request& request, httplib::Response& response) {
    m_log.add(request);
    // With no ranges left in the request, httplib sends the whole body under status 200 instead of
    // cutting out the part asked for.
    const_cast<httplib::Request&>(request).ranges.clear();
    response.status = 200;
    response.set_header("ETag", "\"song-1\"");
    response.set_content(bytes, "audio/wav");
  });
  m_site.start();
  // The kept bytes are filler that differs from the song, so adding the full answer to them, or
  // keeping any of them, would spoil the comparison below.
  std::ofstream(out() / "a.wav.part") << std::string(40'000, 'x');
  test::setAttribute(out() / "a.wav.part", "user.xdg.origin.url", m_site.url("/works/song.wav"));
  test::setAttribute(out() / "a.wav.part", "user.sorvik.validators", "etag: \"song-1\"\nlength: 100000\n");

  const Finished finished = run({"--continue", "-o", out().string(), m_site.url("/play/1.html")});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(filesIn(out()), std::set<std::string>{"a.wav"});
  EXPECT_TRUE(fileText("a.wav") == bytes);
  // One request is enough: the full answer to the range request is used as it comes, and the song
  // is not asked for a second time.
  ASSERT_EQ(m_log.seenFor("/works/song.wav").size(), 1u);
  EXPECT_EQ(m_log.seenFor("/works/song.wav")[0].range, "bytes=40000-");
}

TEST_F(SorvikGet, InterruptStopsAtOnceKeepingOnlyPartFiles) {
  // Two media files that never end: a slice every 20 ms.
  std::atomic<bool> over{false};
  const StopServerFirst stopFirst{m_site};
  for (const std::string name : {"a", "b"}) {
    m_site.server().Get(
        "/play/" + name + ".html", [this, name](const httplib::Request&, httplib::Response& response) {
          response.set_content(playPageHtml(name, m_site.url("/works/" + name + ".ogg")), "text/html");
        });
    m_site.server().Get(
        "/works/" + name + ".ogg", [&over](const httplib::Request&, httplib::Response& response) {
          // Static, so that it outlives the handler: the provider goes on using it after the
          // handler has returned, and both songs share it.
          static const std::string slice = noiseBytes(16 * 1024, 6);
          // At 16 KiB every 20 ms the promised length would take about twenty minutes, far longer
          // than any wait in this test.
          response.set_content_provider(1'000'000'000, "audio/ogg",
                                        [&over](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          std::this_thread::sleep_for(20ms);
                                          // Returning false ends the transfer, which lets the
                                          // server's threads finish once the test sets `over`.
                                          return !over && sink.write(slice.data(), slice.size());
                                        });
        });
  }
  m_site.start();

  // Started as a Child because the test has to act while the program is still running.
  Child child(SORVIK_GET_PROGRAM,
              {"-o", out().string(), m_site.url("/play/a.html"), m_site.url("/play/b.html")},
              m_scratch.string());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  const auto started = [&] {
    for (const char* part : {"a.ogg.part", "b.ogg.part"}) {
      std::error_code error;
      // For a missing file file_size sets `error` and does not return 0, so both conditions are
      // needed: the file must exist and hold something.
      if (fs::file_size(out() / part, error) == 0 || error) return false;
    }
    return true;
  };
  while (!started() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  // Asked once more, because the loop also ends when the 30 seconds are over.
  ASSERT_TRUE(started());

  const auto signalled = std::chrono::steady_clock::now();
  child.signal(SIGINT);
  const auto finished = child.wait(10s);
  // Set before the result is checked, so that the endless transfers stop even when the program did
  // not end in time.
  over = true;
  ASSERT_TRUE(finished);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);
  // 130 is 128 plus the number of SIGINT, 2, as shells report a program ended by Ctrl-C.
  EXPECT_EQ(finished->exitCode, 130);
  // Both unfinished songs keep what they had, and neither is given its final name as if it were
  // complete.
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{"a.ogg.part", "b.ogg.part"}));
  EXPECT_NE(finished->err.find("--continue"), std::string::npos) << finished->err;
}

// Ctrl-C while a name lookup stalls, the page's or the media's, ends the run
// with 130 within a second: the lookup is not waited for.
TEST_F(SorvikGet, InterruptDuringAStalledLookupEndsTheRun) {
  const std::string stalled = std::string("http://") + test::kStalledHost;
  serveSong("/play/a.html", "a", "/unused.mp4", "x");
  m_site.server().Get("/play/stalled-media.html", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("b", stalled + "/works/b.mp4"), "text/html");
  });
  const StopServerFirst stopFirst{m_site};
  m_site.start();
  const std::string mark = (m_scratch / "lookup-stalls").string();
  const ScopedVariable preload("LD_PRELOAD", SORVIK_STALLED_LOOKUP_MODULE);
  const ScopedVariable markFile("SORVIK_STALL_MARK", mark);
  // The sanitizers' runtime would refuse to come after the preloaded module.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const ScopedVariable asanOptions(
      "ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0:detect_leaks=0");
  for (const std::string& page : {stalled + "/play/a.html", m_site.url("/play/stalled-media.html")}) {
    fs::remove(mark);
    Child child(SORVIK_GET_PROGRAM, {"-o", out().string(), page}, m_scratch.string());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(mark) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(fs::exists(mark)) << page;
    const auto signalled = std::chrono::steady_clock::now();
    child.signal(SIGINT);
    const auto finished = child.wait(10s);
    ASSERT_TRUE(finished) << page;
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s) << page;
    EXPECT_EQ(finished->exitCode, 130) << page << finished->err;
  }
}

// An error answer without a media address is reported by its status, not
// as a play page without one; a blank in a media address is sent as %20, as
// the window's engine sends it.
TEST_F(SorvikGet, ErrorAnswersSayTheirStatusAndBlankAddressesDownload) {
  const std::string bytes = noiseBytes(20'000, 4);
  serveSong("/play/spaced.html", "spaced", "/works/with space.wav", bytes);
  m_site.server().Get("/play/gone.html", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("<html><body>Not Found</body></html>", "text/html");
  });
  m_site.server().Get("/play/broken.html",
                      [](const httplib::Request&, httplib::Response& response) { response.status = 503; });
  const StopServerFirst stopFirst{m_site};
  m_site.start();

  const Finished finished = run({"-o", out().string(), m_site.url("/play/spaced.html"),
                                 m_site.url("/play/gone.html"), m_site.url("/play/broken.html")});
  EXPECT_EQ(finished.exitCode, 1);
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{"spaced.wav"}));
  EXPECT_TRUE(fileText("spaced.wav") == bytes);
  EXPECT_NE(
      finished.err.find("失败：" + m_site.url("/play/gone.html") + "：无法获取网页：服务器回答 HTTP 404"),
      std::string::npos)
      << finished.err;
  EXPECT_NE(
      finished.err.find("失败：" + m_site.url("/play/broken.html") + "：无法获取网页：服务器回答 HTTP 503"),
      std::string::npos)
      << finished.err;
  EXPECT_EQ(finished.err.find("网页中没有找到媒体地址"), std::string::npos) << finished.err;
}

// Without --charset the page's own declaration decides, in its header or its
// <meta>; a page that declares none is GB2312. --charset compares without
// case. Names lose their invisible format and direction characters.
TEST_F(SorvikGet, PagesAreDecodedAsTheyDeclareUnlessCharsetIsGiven) {
  const std::string bytes = noiseBytes(5'000, 5);
  // The page is `before` and a play page of `title` whose media is `media`.
  const auto serve = [this](const std::string& page, const std::string& contentType,
                            const std::string& before, const std::string& title, const std::string& media) {
    m_site.server().Get(page, [=, this](const httplib::Request&, httplib::Response& response) {
      response.set_content(before + playPageHtml(title, m_site.url(media)), contentType);
    });
  };
  serve("/play/header.html", "text/html; charset=UTF-8", "", "\u200F春\uFEFF天", "/works/header.mp3");
  serve("/play/meta.html", "text/html", "<meta charset=\"utf-8\">", "夏\u202E天", "/works/meta.mp3");
  serve("/play/undeclared.html", "text/html", "", gbk("秋天"), "/works/undeclared.mp3");
  serve("/play/utf8.html", "text/html", "", "冬天", "/works/utf8.mp3");
  for (const char* media :
       {"/works/header.mp3", "/works/meta.mp3", "/works/undeclared.mp3", "/works/utf8.mp3"})
    m_site.server().Get(media, [&bytes](const httplib::Request&, httplib::Response& response) {
      response.set_content(bytes, "audio/mpeg");
    });
  const StopServerFirst stopFirst{m_site};
  m_site.start();

  const Finished declared = run({"-o", out().string(), m_site.url("/play/header.html"),
                                 m_site.url("/play/meta.html"), m_site.url("/play/undeclared.html")});
  EXPECT_EQ(declared.exitCode, 0) << declared.err;
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{"春天.mp3", "夏天.mp3", "秋天.mp3"}));
  const Finished given = run({"-o", out().string(), "--charset", "utf-8", m_site.url("/play/utf8.html")});
  EXPECT_EQ(given.exitCode, 0) << given.err;
  EXPECT_TRUE(fs::exists(out() / "冬天.mp3"));
}

TEST_F(SorvikGet, CookiesFromACookieFileGoWithThePageAndTheMedia) {
  serveSong("/play/1.html", "a", "/works/one.wav", "bytes");
  m_site.start();
  // One day ahead, so that the login cookie is still valid whenever the test runs.
  const std::string later = std::to_string(std::time(nullptr) + 86400);
  // The fields are host, subdomains too, path, secure only, expiry, name and value. An expiry of 0
  // marks a session cookie, which is sent, while 1000 lies in 1970 and is expired. The
  // "#HttpOnly_" row is a cookie although it begins like a comment. The secure one must not go
  // over plain HTTP, and the last belongs to another host.
  const std::string jar = write("cookies.txt",
                                "# Netscape HTTP Cookie File\n"
                                "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc\n"
                                "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t" +
                                    later +
                                    "\tlogin\txyz\n"
                                    "127.0.0.1\tFALSE\t/works\tFALSE\t0\tmedia\tonly\n"
                                    "127.0.0.1\tFALSE\t/\tFALSE\t1000\told\tgone\n"
                                    "127.0.0.1\tFALSE\t/\tTRUE\t0\tsecure\tno\n"
                                    "example.com\tTRUE\t/\tFALSE\t0\tother\tno\n");

  const Finished finished = run({"--cookies", jar, "-o", out().string(), m_site.url("/play/1.html")});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  ASSERT_EQ(m_log.seenFor("/play/1.html").size(), 1u);
  // The media cookie is missing here because its path, /works, does not cover /play.
  EXPECT_EQ(m_log.seenFor("/play/1.html")[0].cookie, "session=abc; login=xyz");
  ASSERT_EQ(m_log.seenFor("/works/one.wav").size(), 1u);
  // The cookie with the longer path goes first, although it stands third in the file; the two with
  // equal paths keep the file's order.
  EXPECT_EQ(m_log.seenFor("/works/one.wav")[0].cookie, "media=only; session=abc; login=xyz");
}

TEST_F(SorvikGet, UsageErrorsExitWithTwoAndHelpAndVersionAnswer) {
  // Each row must be turned down with status 2, which sets a wrong command line apart from the 1
  // of a failed download. The bounds tried for -j, 0 and 17, lie just outside what is allowed.
  const std::vector<std::vector<std::string>> wrong{
      {},                                           // no page at all
      {"-j", "0", "http://127.0.0.1/"},             // too few at once
      {"-j", "17", "http://127.0.0.1/"},            // too many at once
      {"--speed", "http://127.0.0.1/"},             // no such option
      {"-o"},                                       // a value missing
      {"-a", (m_scratch / "absent.txt").string()},  // a list that is not there
      {"--cookies", (m_scratch / "absent").string(), "http://127.0.0.1/"},
  };
  for (const auto& args : wrong) {
    const Finished finished = run(args);
    EXPECT_EQ(finished.exitCode, 2) << testing::PrintToString(args);
    EXPECT_NE(finished.err.find("sorvik-get --help"), std::string::npos) << finished.err;
  }
  const Finished help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("用法: sorvik-get"), std::string::npos);
  // 99 is out of range for -j, yet --version after it still gets its answer and status 0.
  const Finished version = run({"-j", "99", "--version"});
  EXPECT_EQ(version.exitCode, 0);
  // rfind from position 0 tests for a prefix, which leaves the version number itself open.
  EXPECT_EQ(version.out.rfind("sorvik-get ", 0), 0u);
}

}  // namespace
}  // namespace sorvik
