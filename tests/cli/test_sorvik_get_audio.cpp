// sorvik-get -x and -k, the real program against a loopback site serving a
// real song video: the audio file it leaves, its tags, its origin and what
// it says; hostile files that end within the audio helper's bounds; Ctrl-C
// while the helper works.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "hostile_mp4.h"
#include "media_reading.h"
#include "media_video.h"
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
    m_site.server().Get("/works/song.mp4", [bytes](const httplib::Request&, httplib::Response& response) {
      response.set_content(bytes, "video/mp4");
    });
    m_site.start();
  }

  Finished run(std::vector<std::string> args, const std::string& page = {}) {
    args.push_back(page.empty() ? m_site.url("/play/1.html") : page);
    Child child(SORVIK_GET_PROGRAM, args, m_scratch.string());
    auto finished = child.wait();
    if (!finished) throw std::runtime_error("sorvik-get did not end within its time");
    return *finished;
  }
};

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

  // -x with -c finds the video saved already: it makes the audio again, and
  // the video, a file of the earlier run, stays.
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
  };
  const std::vector<Row> rows = {
      {"one AAC track claiming 89 M one-byte samples", mp4::claimingFile({89'000'000}, "12345678")},
      {"four tracks claiming 40 M each",
       mp4::claimingFile({40'000'000, 40'000'000, 40'000'000, 40'000'000}, "1")},
      {"a cmov stating 2 GB", mp4::compressedMovieFile({1000}, std::string(1000, 'x'), 2'000'000'000u)},
      {"a cmov hiding 89 M samples", mp4::compressedMovieFile({89'000'000}, "1")},
      {"50 MB of one-byte AAC packets", mp4::claimingFile({50'000'000}, std::string(50'000'000, 'x'))},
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
