// sorvik-get -x and -k, the real program against a loopback site serving a
// real song video: the audio file it leaves, its tags, its origin and what
// it says, its name, -c with a saved audio, the run going on while audio is
// written; hostile files that end within the audio helper's bounds; Ctrl-C
// while the helper works.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "hostile_mp4.h"
#include "media_reading.h"
#include "media_video.h"
#include "pty_child.h"
#include "sorvik_get_fixture.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::filesIn;
using test::Finished;
using test::gbk;
using test::playPageHtml;
using namespace std::chrono_literals;

const char* const kOrigin = "user.xdg.origin.url";
const std::string kTitle = "晨光小调 - 林小雨 - Sorvik示例站";

// The play page of one song on the scratch folder and site of SorvikGet.
class SorvikGetAudio : public SorvikGet {
 protected:
  void TearDown() override {
    m_site.stop();
    SorvikGet::TearDown();
  }

  // Serves the play page /play/1.html, titled kTitle (in GBK), whose media
  // is /works/song.mp4 with `bytes`, and starts the site.
  void serve(const std::string& bytes) {
    m_site.server().Get("/play/1.html", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(playPageHtml(gbk(kTitle), m_site.url("/works/song.mp4")), "text/html");
    });
    m_site.server().Get("/works/song.mp4",
                        [this, bytes](const httplib::Request& request, httplib::Response& response) {
                          m_log.add(request);
                          response.set_content(bytes, "video/mp4");
                        });
    m_site.start();
  }

  // The song's video as a -c run finds it saved: under the page's title,
  // with its media address recorded.
  fs::path savedVideo(const std::string& bytes) {
    const fs::path video = out() / (kTitle + ".mp4");
    std::ofstream(video, std::ios::binary) << bytes;
    test::setAttribute(video, kOrigin, m_site.url("/works/song.mp4"));
    return video;
  }

  Finished run(std::vector<std::string> args, const std::string& page = {}) {
    args.push_back(page.empty() ? m_site.url("/play/1.html") : page);
    Child child(SORVIK_GET_PROGRAM, args, m_scratch.string());
    auto finished = child.wait();
    if (!finished) throw std::runtime_error("sorvik-get did not end within its time");
    return *finished;
  }
};

// A write lease on a file (fcntl's F_SETLEASE): whoever opens the file then
// waits in open() until the lease is released, so a song's audio step waits
// for the test, with the real module on the real video. SIGIO, which tells
// the holder that someone waits, is ignored meanwhile.
class HeldFile {
 public:
  explicit HeldFile(const fs::path& path)
      : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), m_oldSigio(std::signal(SIGIO, SIG_IGN)) {
    if (m_fd < 0 || ::fcntl(m_fd, F_SETLEASE, F_WRLCK) != 0)
      throw std::runtime_error("cannot take a lease on " + path.string());
  }
  ~HeldFile() {
    release();
    std::signal(SIGIO, m_oldSigio);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  void release() {
    if (m_fd < 0) return;
    ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
    ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd;
  void (*m_oldSigio)(int);
};

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

std::string songVideo() {
  sample::MediaRecipe recipe;
  recipe.muxer = "mp4";
  recipe.audioEncoder = "aac";
  recipe.videoEncoder = "libx264";
  return sample::makeMediaFile(recipe);
}

TEST_F(SorvikGetAudio, AudioSavesTheTaggedSongAndRemovesTheVideo) {
  const std::string video = songVideo();
  serve(video);
  // The page's address as given, with a user name and password the second
  // time: the tag and the attributes keep neither.
  const std::string withLogin = "http://alice:S3cretPw@" + m_site.url("/play/1.html").substr(7);
  for (const auto& [option, page] : {std::pair<std::string, std::string>{"-x", m_site.url("/play/1.html")},
                                     std::pair<std::string, std::string>{"--audio", withLogin}}) {
    SCOPED_TRACE(option);
    fs::remove_all(out());
    const Finished finished = run({option, "-o", out().string()}, page);
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    const std::string name = "晨光小调 - 林小雨.m4a";
    ASSERT_EQ(filesIn(out()), std::set<std::string>{name});
    EXPECT_NE(finished.err.find("已保存音频：" + (out() / name).string()), std::string::npos) << finished.err;

    fs::create_directories(m_scratch / "in");
    std::ofstream(m_scratch / "in" / "song.mp4", std::ios::binary) << video;
    EXPECT_EQ(test::audioPackets(out() / name), test::audioPackets(m_scratch / "in" / "song.mp4"));
    test::OpenedMedia audio(out() / name);
    EXPECT_EQ(audio.tag("title"), "晨光小调");
    EXPECT_EQ(audio.tag("artist"), "林小雨");
    EXPECT_EQ(audio.tag("comment"), m_site.url("/play/1.html"));
    EXPECT_EQ(audio.coverSize(), std::make_pair(160, 120));
    EXPECT_EQ(test::slurp((out() / name).string()).find("S3cretPw"), std::string::npos);
    EXPECT_EQ(test::attributeOf(out() / name, "user.xdg.origin.url"), m_site.url("/works/song.mp4"));
    EXPECT_EQ(test::attributeOf(out() / name, "user.xdg.referrer.url"), m_site.url("/play/1.html"));
  }
}

TEST_F(SorvikGetAudio, KeepVideoKeepsBothAndPrintIsUnchanged) {
  const std::string video = songVideo();
  serve(video);
  const Finished kept = run({"-k", "-o", out().string()});
  EXPECT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{kTitle + ".mp4", "晨光小调 - 林小雨.m4a"}));
  EXPECT_EQ(test::slurp((out() / (kTitle + ".mp4")).string()), video);

  // -x with -c finds the video saved already and no audio of this media
  // address (none is recorded on it, as an older program left it): it makes
  // the audio again, and the video, a file of the earlier run, stays.
  ::removexattr((out() / "晨光小调 - 林小雨.m4a").c_str(), kOrigin);
  const Finished again = run({"-x", "-c", "-o", out().string()});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(filesIn(out()),
            (std::set<std::string>{kTitle + ".mp4", "晨光小调 - 林小雨.m4a", "晨光小调 - 林小雨 (1).m4a"}));
  EXPECT_EQ(test::slurp((out() / (kTitle + ".mp4")).string()), video);

  const Finished printed = run({"-x", "--print", "-o", (m_scratch / "print").string()});
  EXPECT_EQ(printed.exitCode, 0) << printed.err;
  EXPECT_EQ(printed.out, m_site.url("/play/1.html") + "\t" + m_site.url("/works/song.mp4") + "\n");
  EXPECT_FALSE(fs::exists(m_scratch / "print"));
}

TEST_F(SorvikGetAudio, AnErrorPageUnderAVideoNameFailsAndKeepsTheDownload) {
  serve("<!DOCTYPE html><html><body>502 Bad Gateway</body></html>");
  const Finished finished = run({"-x", "-o", out().string()});
  EXPECT_EQ(finished.exitCode, 1);
  EXPECT_EQ(filesIn(out()), std::set<std::string>{kTitle + ".mp4"});
  EXPECT_NE(finished.err.find("无法读取媒体文件：这不是媒体文件"), std::string::npos) << finished.err;
}

// With -c, a song whose audio is saved from the same media address, as its
// recorded origin says, is neither downloaded nor written again; with -k the
// video alone is fetched when it is missing. The origin is the one the
// first run recorded on the audio (user.xdg.origin.url, the media address).
TEST_F(SorvikGetAudio, ContinueSkipsASongWhoseAudioIsSaved) {
  serve(songVideo());
  const std::string audio = "晨光小调 - 林小雨.m4a";
  const std::string video = kTitle + ".mp4";
  ASSERT_EQ(run({"-x", "-o", out().string()}).exitCode, 0);
  ASSERT_EQ(test::attributeOf(out() / audio, kOrigin), m_site.url("/works/song.mp4"));
  const std::string firstAudio = fileText(audio);

  const Finished skipped = run({"-x", "-c", "-o", out().string()});
  EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
  EXPECT_EQ(filesIn(out()), std::set<std::string>{audio});
  EXPECT_EQ(m_log.seenFor("/works/song.mp4").size(), 1u);
  EXPECT_NE(skipped.err.find("已存在：" + (out() / audio).string() + "\n"), std::string::npos) << skipped.err;
  EXPECT_NE(skipped.err.find("共 1 个网页：保存了 1 个文件（其中 1 个已存在）。"), std::string::npos)
      << skipped.err;

  // -k -c: the video, missing, is downloaded; the audio is not written again.
  const Finished videoToo = run({"-k", "-c", "-o", out().string()});
  EXPECT_EQ(videoToo.exitCode, 0) << videoToo.err;
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{audio, video}));
  EXPECT_EQ(m_log.seenFor("/works/song.mp4").size(), 2u);
  EXPECT_NE(videoToo.err.find("音频已存在：" + (out() / audio).string()), std::string::npos) << videoToo.err;
  // Both there: nothing is fetched or written.
  const Finished both = run({"-k", "-c", "-o", out().string()});
  EXPECT_EQ(both.exitCode, 0) << both.err;
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{audio, video}));
  EXPECT_EQ(m_log.seenFor("/works/song.mp4").size(), 2u);
  EXPECT_NE(both.err.find("（其中 1 个已存在）"), std::string::npos) << both.err;
  EXPECT_TRUE(fileText(audio) == firstAudio);

  // An audio of the same name from another media address is another song's.
  test::setAttribute(out() / audio, kOrigin, m_site.url("/works/other.mp4"));
  fs::remove(out() / video);
  const Finished other = run({"-x", "-c", "-o", out().string()});
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{audio, "晨光小调 - 林小雨 (1).m4a"}));
  EXPECT_EQ(m_log.seenFor("/works/song.mp4").size(), 3u);
}

// An MP3 song: its audio and its video are named alike. The audio takes the
// name once its video is gone, never a file's that was there; with -k the
// video keeps it.
TEST_F(SorvikGetAudio, AnMp3SongsAudioTakesTheNameItsVideoHeld) {
  sample::MediaRecipe recipe;
  recipe.muxer = "mp3";
  recipe.audioEncoder = "libmp3lame";
  const std::string mp3 = sample::makeMediaFile(recipe);
  std::ofstream(m_scratch / "song.mp3", std::ios::binary) << mp3;
  const auto packets = test::audioPackets(m_scratch / "song.mp3");
  serveSong("/play/titled.html", gbk("纯标题歌曲"), "/works/a.mp3", mp3);
  serveSong("/play/untitled.html", "", "/works/song.mp3", mp3);
  m_site.start();

  struct Row {
    const char* why;
    const char* page;
    const char* option;
    const char* there;  // a file of the user's in the folder before, or ""
    std::set<std::string> files;
    std::string audio;
  };
  const Row rows[] = {
      {"titled", "/play/titled.html", "-x", "", {"纯标题歌曲.mp3"}, "纯标题歌曲.mp3"},
      {"without a title", "/play/untitled.html", "-x", "", {"song.mp3"}, "song.mp3"},
      {"a file there",
       "/play/titled.html",
       "-x",
       "纯标题歌曲.mp3",
       {"纯标题歌曲.mp3", "纯标题歌曲 (1).mp3"},
       "纯标题歌曲 (1).mp3"},
      {"the video kept",
       "/play/titled.html",
       "-k",
       "",
       {"纯标题歌曲.mp3", "纯标题歌曲 (1).mp3"},
       "纯标题歌曲 (1).mp3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    fs::remove_all(out());
    fs::create_directories(out());
    if (*row.there) std::ofstream(out() / row.there) << "mine";
    const Finished finished = SorvikGet::run({row.option, "-o", out().string(), m_site.url(row.page)});
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_EQ(filesIn(out()), row.files);
    EXPECT_NE(finished.err.find("已保存音频：" + (out() / row.audio).string()), std::string::npos)
        << finished.err;
    EXPECT_EQ(test::audioPackets(out() / row.audio), packets);
    EXPECT_EQ(test::OpenedMedia(out() / row.audio).tag("comment"), m_site.url(row.page));
    if (*row.there) {
      EXPECT_EQ(fileText(row.there), "mine");
    }
  }
}

// While a song's audio is written (here its step waits for the video, held
// by the test), the run goes on: another page's failure is told and the
// progress lines, the audio's among them, are redrawn.
TEST_F(SorvikGetAudio, TheRunGoesOnWhileAnAudioFileIsWritten) {
  std::atomic<bool> answer{false};
  m_site.server().Get("/play/late.html", [&](const httplib::Request&, httplib::Response& response) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!answer && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    response.status = 404;
  });
  const std::string video = songVideo();
  serve(video);
  const StopServerFirst stopFirst{m_site};
  HeldFile held(savedVideo(video));
  const std::string late = m_site.url("/play/late.html");

  test::PtyChild child(SORVIK_GET_PROGRAM,
                       {"-x", "-c", "-o", out().string(), m_site.url("/play/1.html"), late}, 100);
  const std::string writing = "正在保存音频（0%）：" + kTitle + ".mp4";
  ASSERT_TRUE(child.waitFor([&](const std::string& text) { return text.find(writing) != std::string::npos; }))
      << child.output();
  answer = true;
  const std::string failed = "失败：" + late + "：无法获取网页：服务器回答 HTTP 404";
  EXPECT_TRUE(child.waitFor([&](const std::string& text) {
    const auto at = text.find(failed);
    return at != std::string::npos && count(text.substr(at), writing) >= 2;
  })) << child.output();

  held.release();
  EXPECT_EQ(child.wait(), 1);
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{kTitle + ".mp4", "晨光小调 - 林小雨.m4a"}));
  EXPECT_NE(child.output().find("已保存音频："), std::string::npos) << child.output();
}

// Ctrl-C while a song's audio is written cancels it: no audio, no ".part",
// the video kept, and the process ends.
TEST_F(SorvikGetAudio, InterruptCancelsTheAudioBeingWritten) {
  const std::string video = songVideo();
  serve(video);
  HeldFile held(savedVideo(video));

  test::PtyChild child(SORVIK_GET_PROGRAM, {"-x", "-c", "-o", out().string(), m_site.url("/play/1.html")},
                       100);
  ASSERT_TRUE(child.waitFor([](const std::string& text) {
    return text.find("正在保存音频") != std::string::npos;
  })) << child.output();
  child.signal(SIGINT);
  EXPECT_TRUE(child.waitFor([](const std::string& text) {
    return text.find("已中断。") != std::string::npos;
  })) << child.output();
  held.release();
  EXPECT_EQ(child.wait(10s), 130);
  EXPECT_EQ(filesIn(out()), std::set<std::string>{kTitle + ".mp4"});
  EXPECT_TRUE(fileText(kTitle + ".mp4") == video);
  EXPECT_NE(child.output().find("（视频已保存为 " + (out() / (kTitle + ".mp4")).string() + "）"),
            std::string::npos)
      << child.output();
}

// The largest resident size any child of this test process reached, its
// own children (the audio helper) included, in bytes.
long largestChildBytes() {
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss * 1024;
}

// Hostile files of a few hundred bytes (and one of 50 MB) that had
// libavformat take gigabytes: each ends within the helper's bounds, with its
// reason, the video kept and nothing else left, and no process of the run
// grows past the helper's bound. The first three are refused by the look
// before libavformat, the last two by the bound on the helper's memory.
TEST_F(SorvikGetAudio, HostileFilesEndWithinTheHelpersBoundsAndKeepTheVideo) {
  namespace mp4 = test::mp4;
  struct Row {
    const char* what;
    std::string bytes;
    bool memoryBound;  // ended by the bound on the helper's memory, not by the look before
  };
  const std::vector<Row> rows = {
      {"one AAC track claiming 89 M one-byte samples", mp4::claimingFile({89'000'000}, "12345678"), false},
      {"four tracks claiming 40 M each",
       mp4::claimingFile({40'000'000, 40'000'000, 40'000'000, 40'000'000}, "1"), false},
      {"a cmov stating 2 GB", mp4::compressedMovieFile({1000}, std::string(1000, 'x'), 2'000'000'000u),
       false},
      {"a cmov hiding 89 M samples", mp4::compressedMovieFile({89'000'000}, "1"), true},
      {"50 MB of one-byte AAC packets", mp4::claimingFile({50'000'000}, std::string(50'000'000, 'x')), true},
  };
  std::string served;
  m_site.server().Get("/play/1.html", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml(gbk(kTitle), m_site.url("/works/song.mp4")), "text/html");
  });
  m_site.server().Get("/works/song.mp4", [&served](const httplib::Request&, httplib::Response& response) {
    response.set_content(served, "video/mp4");
  });
  const StopServerFirst stopFirst{m_site};
  m_site.start();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of address space for its shadow,
    // so a helper built with it runs without its bound on memory.
    if (row.memoryBound) continue;
#endif
    fs::remove_all(out());
    served = row.bytes;
    const auto started = std::chrono::steady_clock::now();
    const Finished finished = run({"-x", "-o", out().string()});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(finished.exitCode, 1) << finished.err;
    EXPECT_NE(finished.err.find(
                  "的音频没有保存：无法读取媒体文件：媒体文件过大或过于复杂，已停止读取（视频已保存为 " +
                  (out() / (kTitle + ".mp4")).string() + "）"),
              std::string::npos)
        << finished.err;
    EXPECT_EQ(filesIn(out()), std::set<std::string>{kTitle + ".mp4"});
    EXPECT_LT(largestChildBytes(), 600l << 20);
  }
}

// Ctrl-C while the helper copies the audio of a file of two million
// one-byte packets (seconds of work) ends the run at once: the helper is
// killed and its ".part" removed, the video kept.
TEST_F(SorvikGetAudio, InterruptWhileTheHelperWorksEndsTheRunAndLeavesNoPart) {
  serve(test::mp4::claimingFile({2'000'000}, std::string(2'000'000, 'x')));
  Child child(SORVIK_GET_PROGRAM, {"-x", "-o", out().string(), m_site.url("/play/1.html")},
              m_scratch.string());
  const fs::path part = out() / "晨光小调 - 林小雨.m4a.part";
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(part) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(fs::exists(part));
  const auto signalled = std::chrono::steady_clock::now();
  child.signal(SIGINT);
  const auto finished = child.wait(10s);
  ASSERT_TRUE(finished);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1s);
  EXPECT_EQ(finished->exitCode, 130) << finished->err;
  EXPECT_EQ(filesIn(out()), std::set<std::string>{kTitle + ".mp4"});
}

}  // namespace
}  // namespace sorvik
