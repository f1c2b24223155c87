// sorvik-get -x and -k, the real program against a loopback site serving a
// real song video: the audio file it leaves, its tags and what it says.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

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

  Finished run(std::vector<std::string> args) {
    args.push_back(m_site.url("/play/1.html"));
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
  for (const char* option : {"-x", "--audio"}) {
    SCOPED_TRACE(option);
    fs::remove_all(out());
    const Finished finished = run({option, "-o", out().string()});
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

}  // namespace
}  // namespace sorvik
